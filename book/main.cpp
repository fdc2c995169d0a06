// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook: the owner's archive of every record and download of the Korvane plus logger.
#include <cstddef>
#include <cstdio>

#include "book/run.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/safefile.h"

int main(int argc, char** argv) {
    // Memory that a command frees is used again by the command rather than handed back to the
    // system and asked for anew, and what it is about to use is asked for in one step: a first
    // import of 1 MiB took some 2,000 page faults more without this (a sixth of its time).
    platform::keepFreedMemory();
    // What opening a book takes (its connections, their caches and schemas), at once.
    platform::prefaultMemory(std::size_t{2} << 20);
    platform::useBinaryConsole();
    // A file-size limit is a failed write, reported as such, not a silent end of the program.
    platform::ignoreFileSizeSignal();
    // Ctrl-C outside a sync or an import (which stop at a safe point) leaves no temporary behind.
    platform::removeTemporariesOnSignals();
    return book::run(argc, argv, stdout, stderr);
}
