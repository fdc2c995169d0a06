// SPDX-License-Identifier: GPL-2.0-or-later
// The progress of a sync on the error stream: a bar redrawn in place on a terminal, otherwise a
// plain line at every tenth, so that logs and pipes get a few readable lines and no "\r".
#pragma once

#include <cstdio>

namespace book {

class ProgressView {
  public:
    // `bar`: redraw one line with "\r" (the stream is a terminal).
    ProgressView(std::FILE* stream, bool bar) : stream_(stream), bar_(bar) {}

    // `done` of `total` pages are in.
    void show(unsigned done, unsigned total);
    // Ends the bar's line, when one is drawn, so that what follows starts a line of its own.
    void end();

  private:
    std::FILE* stream_;
    bool bar_;
    int shown_ = -1; // the percentage (bar) or tenth (lines) last shown
    bool lineOpen_ = false;
};

} // namespace book
