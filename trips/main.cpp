// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips: the trips of raw.dat files as GPX, GeoJSON, KML, CSV, IGC, FIT and a report.
#include <cstdio>

#include "platform/platform.h"
#include "platform/safefile.h"
#include "trips/run.h"

int main(int argc, char** argv) {
    platform::useBinaryConsole();
    // A file-size limit is a failed write, reported as such, not a silent end of the program.
    platform::ignoreFileSizeSignal();
    // Ctrl-C or SIGTERM while an export is being written leaves no temporary behind (130, 143).
    platform::removeTemporariesOnSignals();
    return trips::run(argc, argv, stdout, stderr);
}
