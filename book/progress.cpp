// SPDX-License-Identifier: GPL-2.0-or-later
// The progress of a sync: a redrawn bar on a terminal, a line per tenth elsewhere.
#include "book/progress.h"

#include <string>

namespace book {

namespace {

constexpr unsigned kBarWidth = 30;

} // namespace

void ProgressView::show(unsigned done, unsigned total) {
    if (total == 0) return;
    const unsigned percent = done * 100U / total;
    if (bar_) {
        // Redrawn only when the figure changes: a slow terminal gets 100 lines' worth, not 256.
        if (static_cast<int>(percent) == shown_) return;
        shown_ = static_cast<int>(percent);
        const unsigned filled = done * kBarWidth / total;
        const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '-');
        std::fprintf(stream_, "\rDownloading [%s] %3u%% (%u of %u pages)", bar.c_str(), percent,
                     done, total);
        lineOpen_ = true;
    } else {
        const unsigned tenth = percent / 10U;
        if (tenth == 0 || static_cast<int>(tenth) == shown_) return;
        shown_ = static_cast<int>(tenth);
        std::fprintf(stream_, "Downloading: %u%% (%u of %u pages)\n", tenth * 10U, done, total);
    }
    std::fflush(stream_);
}

void ProgressView::end() {
    if (!lineOpen_) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    lineOpen_ = false;
}

} // namespace book
