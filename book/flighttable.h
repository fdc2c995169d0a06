// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook's logbook tables for a terminal: flights and totals that fit 100 columns (every column
// with --wide), times HH:MM in the zone the heading names, dates in their own column, figures in
// the units chosen with each unit in its heading.
#pragma once

#include <string>
#include <vector>

#include "book/logbook.h"
#include "book/placeidents.h"
#include "logbook/units.h"

namespace book {

struct TableOptions {
    bool utc = false;
    bool wide = false;
    logbook::Units units = logbook::Units::Metric;
};

// The flights table: its heading line, a row per flight, the totals row and, where a flight's
// records end in the air, the note that says so.
std::string flightsTableText(const std::vector<FlightRow>& flights,
                             const std::vector<FlightIdents>& idents, const TableOptions& options);

// The note in a table's cell: by hand, who flew and how when a note says, and the remarks.
std::string noteText(const FlightRow& flight);

// One line of the totals table.
struct TotalsLine {
    std::string who; // the logger's name or ID, or "All"
    FlightTotals totals;
    std::optional<std::int64_t> runningTime_s; // the logger's hour meter
};
// The lines under their headings (flight time, night, air and engine time, distance, first and
// last flight's dates, hour meter), without the heading line that names the zone.
std::string totalsTableText(const std::vector<TotalsLine>& lines, const TableOptions& options);

} // namespace book
