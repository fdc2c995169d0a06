// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook: the owner's archive of every record and download of the Korvane plus logger.
#include <cstdio>

#include "book/run.h"
#include "platform/platform.h"
#include "platform/safefile.h"

int main(int argc, char** argv) {
    platform::useBinaryConsole();
    // A file-size limit is a failed write, reported as such, not a silent end of the program.
    platform::ignoreFileSizeSignal();
    // Ctrl-C outside a sync or an import (which stop at a safe point) leaves no temporary behind.
    platform::removeTemporariesOnSignals();
    return book::run(argc, argv, stdout, stderr);
}
