// SPDX-License-Identifier: GPL-2.0-or-later
// The logbook report's table of flights: the essential columns first (date, places, take-off and
// landing times, time, landings), which a phone shows without a sideways scroll, then the rest.
#pragma once

#include <string>
#include <vector>

#include "book/logbook.h"
#include "book/placeidents.h"
#include "logbook/units.h"
#include "records/time.h"

namespace book {

// What the report's stylesheet adds for the table on a narrow screen.
extern const char* const kFlightTableStyle;

// Appends the table (with its totals row) of `flights`, their `idents` in the same order; times
// HH:MM in the zone of `clock`, figures in `units` with each unit in its heading.
void appendFlightTable(std::string& out, const std::vector<FlightRow>& flights,
                       const std::vector<FlightIdents>& idents, records::LocalClock& clock,
                       logbook::Units units);

// A place as a table shows it: the airfield's code where the book knows the airfield, else its
// text (a position), else "–".
std::string tablePlace(const std::optional<std::string>& place, const std::string& ident);

} // namespace book
