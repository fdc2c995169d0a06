// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' CSV export of one trip.
#include "exports/csv.h"

namespace trips {

// placeholder until the standard writer lands
WriteOutcome writeCsv(const TripExport&, records::TextBuffer&, std::FILE*) {
    return WriteOutcome::NothingToWrite;
}

} // namespace trips
