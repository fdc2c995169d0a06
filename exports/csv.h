// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' CSV export of one trip.
#pragma once

#include "exports/writer.h"

namespace trips {

// Writes the trip as a CSV file into `text` (the TripWriter signature).
WriteOutcome writeCsv(const TripExport& trip, records::TextBuffer& text, std::FILE* err);

} // namespace trips
