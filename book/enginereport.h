// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's parts of kvbook report: the status and the maintenance table at the top, a trend
// of the cruise snapshots with the limits, and each recent flight's profiles with its limits as
// lines and its exceedances marked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "book/logbook.h"
#include "records/time.h"

namespace book {

// What the report's stylesheet adds for these parts.
extern const char* const kEngineReportStyle;

// The status and every maintenance item at `now`.
void appendStatus(std::string& out, Database& db, std::int64_t now);
// Each flight's cruise snapshot of RPM, T1 and T2 across `flights`, with the limits.
void appendTrend(std::string& out, Database& db, const FlightFilter& filter);
// The profiles of `flight` from its records.
void appendProfiles(std::string& out, Book& book, const FlightRow& flight, bool utc);

} // namespace book
