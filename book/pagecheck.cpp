// SPDX-License-Identifier: GPL-2.0-or-later
// The check of a book's pages beside the command that reads it.
#include "book/pagecheck.h"

#include <utility>

namespace book {

PageCheck::PageCheck(std::function<void()> check)
    // failure_ is written by the thread alone until join(), and read only after it.
    : thread_([this, check = std::move(check)] {
          try {
              check();
          } catch (...) {
              failure_ = std::current_exception();
          }
      }) {}

PageCheck::~PageCheck() {
    join();
}

void PageCheck::join() {
    if (thread_.joinable()) thread_.join();
}

void PageCheck::wait() {
    join();
    if (failure_) std::rethrow_exception(failure_);
}

bool PageCheck::failed() {
    join();
    return failure_ != nullptr;
}

} // namespace book
