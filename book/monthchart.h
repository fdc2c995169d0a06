// SPDX-License-Identifier: GPL-2.0-or-later
// The logbook report's chart of hours per month: a bar of air time and one of engine time for each
// month, drawn across the page's width so that its text keeps its size on a phone.
#pragma once

#include <string>
#include <vector>

#include "book/logbook.h"
#include "records/time.h"

namespace book {

// Appends the chart's heading, legend and <svg class="months"> for `flights`, months in the zone
// of `clock`; nothing when there is no flight.
void appendMonthChart(std::string& out, const std::vector<FlightRow>& flights,
                      records::LocalClock& clock);

} // namespace book
