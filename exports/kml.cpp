// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' KML export of one trip.
#include "exports/kml.h"

namespace trips {

// placeholder until the standard writer lands
WriteOutcome writeKml(const TripExport&, records::TextBuffer&, std::FILE*) {
    return WriteOutcome::NothingToWrite;
}

} // namespace trips
