// SPDX-License-Identifier: GPL-2.0-or-later
// A check of the book's pages on a thread of its own, while the command reads on its own
// connection: the command waits for its end before its first write or word to the user.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace book {

class PageCheck {
  public:
    // Starts `check`, which throws what a failed check throws, on a thread of its own.
    explicit PageCheck(std::function<void()> check);
    // Waits for the check's end.
    ~PageCheck();
    PageCheck(const PageCheck&) = delete;
    PageCheck& operator=(const PageCheck&) = delete;

    // Waits for the check's end and throws what it threw, each time it is asked.
    void wait();
    // Waits for the check's end: whether it failed.
    bool failed();

  private:
    void join();
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace book
