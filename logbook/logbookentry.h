// SPDX-License-Identifier: GPL-2.0-or-later
// One flight as a pilot's logbook writes it: what the files for other logbooks (ForeFlight,
// MyFlightbook, the EASA logbook) and the printable EASA pages need, and nothing of the book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logbook/currency.h"

namespace logbook {

// Whether the role makes the pilot pilot-in-command (pic, solo, instructor).
bool isPilotInCommand(Role role);

// A place of departure or arrival: the airfield's code where the book knows the airfield (ICAO or
// a local code), and its text otherwise (the position, "47.2630N 11.4000E").
struct LogbookPlace {
    std::string ident;
    std::string text;
    // The ident, else the text: what a logbook writes in its place column.
    const std::string& shown() const { return ident.empty() ? text : ident; }
};

// One flight of the pilot's logbook. Times are seconds since 1970-01-01 UTC; a flight added by
// hand may lack the first movement and final rest, and every writer leaves a missing time empty.
struct LogbookEntry {
    std::string key; // the flight's key, as the book lists it

    // The aircraft: the registration (else the logger's name or ID), and what the book knows of it.
    std::string aircraftId;
    std::string make;
    std::string model;
    std::string aircraftClass; // a name of aircraftClasses(), or empty when not set
    bool tailwheel = false;

    LogbookPlace from;
    LogbookPlace to;

    std::optional<std::int64_t> engineStart;
    std::optional<std::int64_t> out; // first movement
    std::optional<std::int64_t> off; // take-off
    std::optional<std::int64_t> on;  // landing
    std::optional<std::int64_t> in;  // final rest
    std::optional<std::int64_t> engineStop;

    std::int64_t flightTime_s = 0; // first movement to final rest
    std::int64_t nightTime_s = 0;  // of it in civil night

    // Counts by civil night (the EASA logbook's) ...
    std::int64_t takeoffs = 0;
    std::int64_t takeoffsNight = 0;
    std::int64_t landings = 0; // full stops and touch-and-goes
    std::int64_t landingsNight = 0;
    std::int64_t fullStops = 0;
    std::int64_t fullStopsNight = 0;
    // ... and by currency night (one hour after sunset to one hour before sunrise).
    std::int64_t takeoffsCurrencyNight = 0;
    std::int64_t fullStopsCurrencyNight = 0;

    std::string pilot; // the pilot's name; empty when the book has none
    Role role = Role::Pic;
    std::string remarks;
    bool addedByHand = false;

    // The engine-hours meter at engine start and stop, in hours, where the logger's meter is
    // anchored to the aircraft's.
    std::optional<double> hobbsStart_h;
    std::optional<double> hobbsEnd_h;
};

} // namespace logbook
