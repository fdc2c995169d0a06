// SPDX-License-Identifier: GPL-2.0-or-later
// kvlogs: downloads the Korvane plus log into raw.dat and exports its flights as KML and CSV.
#include <cstdio>

#include "logs/run.h"
#include "platform/platform.h"
#include "platform/safefile.h"

int main(int argc, char** argv) {
    platform::useBinaryConsole();
    // A file-size limit is a failed write, reported as such, not a silent end of the program.
    platform::ignoreFileSizeSignal();
    // Ctrl-C or SIGTERM while an export is being written leaves no temporary behind.
    platform::removeTemporariesOnSignals();
    return platform::finishOutput(stdout, stderr, "kvlogs", logs::run(argc, argv));
}
