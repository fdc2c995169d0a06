// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook: the owner's archive of every record and download of the Korvane plus logger.
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "book/run.h"
#include "platform/platform.h"
#include "platform/safefile.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Memory that a command frees is used again by the command rather than handed back to the
    // system and asked for anew: each new page of memory is a fault that the kernel serves, and
    // an import of 1 MiB took some 500 of them more without this (about a tenth of its time).
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    platform::useBinaryConsole();
    // A file-size limit is a failed write, reported as such, not a silent end of the program.
    platform::ignoreFileSizeSignal();
    // Ctrl-C outside a sync or an import (which stop at a safe point) leaves no temporary behind.
    platform::removeTemporariesOnSignals();
    return book::run(argc, argv, stdout, stderr);
}
