// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips: the trips of raw.dat files as GPX, GeoJSON, KML, CSV, IGC, FIT and a report.
#include <cstddef>
#include <cstdio>

#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/safefile.h"
#include "trips/run.h"

int main(int argc, char** argv) {
    // The memory of a full log's trip held for its side-by-side exports (some 1.2 MB) and their
    // buffers, asked of the system in one step rather than page by page (350 faults fewer).
    platform::keepFreedMemory();
    platform::prefaultMemory(std::size_t{2} << 20);
    platform::useBinaryConsole();
    // A file-size limit is a failed write, reported as such, not a silent end of the program.
    platform::ignoreFileSizeSignal();
    // Ctrl-C or SIGTERM while an export is being written leaves no temporary behind (130, 143).
    platform::removeTemporariesOnSignals();
    return trips::run(argc, argv, stdout, stderr);
}
