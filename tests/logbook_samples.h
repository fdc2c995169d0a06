// SPDX-License-Identifier: GPL-2.0-or-later
// A pilot's flights for the tests of the logbook files: a summer of circuits and trips in two
// aircraft, one flight at night, one added by hand, one as a passenger, remarks that need quoting.
#pragma once

#include <cstdint>
#include <vector>

#include "logbook/logbookentry.h"
#include "records/time.h"

namespace logbooktest {

inline std::int64_t utc(int year, int month, int day, int hour, int minute, int second = 0) {
    return records::utcSeconds({year, month, day, hour, minute, second});
}

// A recorded flight of D-EKVA (ASEL, tailwheel) from LOWI; its times from the first movement.
inline logbook::LogbookEntry recorded(std::int64_t out, std::int64_t minutes, int landings,
                                      int fullStops) {
    logbook::LogbookEntry entry;
    entry.key = "4B:56:02:1F:3A@" + std::to_string(out + 300);
    entry.aircraftId = "D-EKVA";
    entry.make = "Piper";
    entry.model = "PA-18 Super Cub";
    entry.aircraftClass = "ASEL";
    entry.tailwheel = true;
    entry.from = {"LOWI", "Innsbruck (LOWI)"};
    entry.to = {"LOWI", "Innsbruck (LOWI)"};
    entry.engineStart = out - 120;
    entry.out = out;
    entry.off = out + 300;
    entry.on = out + minutes * 60 - 240;
    entry.in = out + minutes * 60;
    entry.engineStop = out + minutes * 60 + 60;
    entry.flightTime_s = minutes * 60;
    entry.takeoffs = landings;
    entry.landings = landings;
    entry.fullStops = fullStops;
    entry.pilot = "Ana Testpilot";
    return entry;
}

inline std::vector<logbook::LogbookEntry> sampleEntries() {
    using logbook::Role;
    std::vector<logbook::LogbookEntry> entries;
    // Circuits: 4 landings, 1 full stop.
    entries.push_back(recorded(utc(2025, 6, 14, 6, 7, 24), 65, 4, 1));
    entries.back().remarks = "circuits, \"short field\" practice";
    // To Zell am See and back as two legs, the engine off between them.
    entries.push_back(recorded(utc(2025, 6, 15, 9, 0), 42, 1, 1));
    entries.back().to = {"LOZM", "Zell am See (LOZM)"};
    entries.push_back(recorded(utc(2025, 6, 15, 11, 30), 45, 1, 1));
    entries.back().from = {"LOZM", "Zell am See (LOZM)"};
    // With an instructor.
    entries.push_back(recorded(utc(2025, 6, 20, 7, 0), 50, 3, 3));
    entries.back().role = Role::Dual;
    // A landing on a field the book does not know.
    entries.push_back(recorded(utc(2025, 6, 22, 8, 15), 38, 1, 1));
    entries.back().to = {"", "47.3012N 11.6004E"};
    entries.back().remarks = "Außenlandung";
    // Dusk and night: 3 take-offs, 3 full stops, 2 of them in currency night, all in civil night.
    entries.push_back(recorded(utc(2025, 6, 27, 19, 40), 80, 3, 3));
    entries.back().nightTime_s = 50 * 60;
    entries.back().takeoffsNight = 3;
    entries.back().landingsNight = 3;
    entries.back().fullStopsNight = 3;
    entries.back().takeoffsCurrencyNight = 2;
    entries.back().fullStopsCurrencyNight = 2;
    entries.back().hobbsStart_h = 1234.5;
    entries.back().hobbsEnd_h = 1235.9;
    // As a passenger: left out of every file.
    entries.push_back(recorded(utc(2025, 7, 1, 10, 0), 30, 1, 1));
    entries.back().role = Role::Passenger;
    // Added by hand: a club's twin, take-off and landing only.
    logbook::LogbookEntry hand;
    hand.key = "hand-1";
    hand.aircraftId = "OE-FXY";
    hand.make = "Diamond";
    hand.model = "DA42";
    hand.aircraftClass = "AMEL";
    hand.from = {"LOWS", "Salzburg (LOWS)"};
    hand.to = {"LOWL", "Linz (LOWL)"};
    hand.off = utc(2025, 7, 3, 14, 5);
    hand.on = utc(2025, 7, 3, 14, 50);
    hand.flightTime_s = 45 * 60;
    hand.takeoffs = 1;
    hand.landings = 1;
    hand.fullStops = 1;
    hand.pilot = "Ana Testpilot";
    hand.addedByHand = true;
    entries.push_back(hand);
    // A week of circuits, enough flights for several printed pages.
    for (int day = 0; day < 6; ++day)
        entries.push_back(recorded(utc(2025, 7, 10 + day, 7, 0), 30 + 5 * day, 2 + day % 3, 1));
    return entries;
}

} // namespace logbooktest
