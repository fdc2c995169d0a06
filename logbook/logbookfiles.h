// SPDX-License-Identifier: GPL-2.0-or-later
// The pilot's flights as import files of other logbooks: ForeFlight's logbook import file and
// MyFlightbook's import CSV. (The EASA logbook's CSV and pages are in easa.h and easa_pages.h.)
#pragma once

#include <span>
#include <string>

#include "logbook/logbookentry.h"

namespace logbook {

// Whether a flight goes into the pilot's logbook files: every role but passenger, whose time is
// not the pilot's flight time.
bool inPilotLogbook(const LogbookEntry& entry);

// ForeFlight's logbook import file: its required first row, a blank row, the aircraft table (a
// row per aircraft, in the order of first use) and the flights table, each with its title, its
// row of types and its header, every column of ForeFlight's template kept and left empty where the
// book has nothing. Dates and times in UTC; TimeOut and TimeIn are the first movement and final
// rest, TimeOff and TimeOn the take-off and landing (HH:MM); TotalTime, PIC, Night and the other
// times in decimal hours; take-offs and full-stop landings split into day and night by currency
// night; AllLandings counts touch-and-goes too. Category, Class, GearType and EngineType come from
// the aircraft's class (aircraftclass.h), empty when it has none.
std::string foreflightFile(std::span<const LogbookEntry> entries);

// MyFlightbook's import CSV: one header row, a row per flight. Date is the flight's date in the
// computer's zone (the pilot's), every time is UTC as "YYYY-MM-DD HH:MM"; hours decimal; the
// full-stop landings split by currency night; Route is "FROM TO".
std::string myflightbookCsv(std::span<const LogbookEntry> entries);

} // namespace logbook
