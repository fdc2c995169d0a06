// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' KML export of one trip.
#pragma once

#include "exports/writer.h"

namespace trips {

// Writes the trip as a KML file into `text` (the TripWriter signature).
WriteOutcome writeKml(const TripExport& trip, records::TextBuffer& text, std::FILE* err);

} // namespace trips
