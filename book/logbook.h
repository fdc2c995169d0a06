// SPDX-License-Identifier: GPL-2.0-or-later
// The pilot's logbook in the book: flights computed from the records and kept in their own table,
// recomputed where records or a logger's settings change, and read back without any record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "book/store.h"
#include "logbook/places.h"
#include "records/split.h"

namespace book {

// Consecutive records of one logger more than this far apart belong to two flights: the gap rule
// with kvtrips' default --gap.
inline constexpr std::uint32_t kFlightGap_s = records::DEFAULT_GAP_S;

// Recomputes the flights of `logger` that hold any record from `fromTime` to `toTime`, widened to
// whole flights: records added there may join two flights or lengthen one. Runs inside the
// caller's transaction (addDownload's, or sync's), so that records and flights change together.
// Throws StoreError.
void recomputeFlights(Book& book, std::int64_t logger, std::uint32_t fromTime,
                      std::uint32_t toTime);
void recomputeFlights(Database& db, std::int64_t logger, std::uint32_t fromTime,
                      std::uint32_t toTime);
// recomputeFlights after records were added where the book held none of the logger's: `added`
// are the logger's records from the first one's time to the last one's, all that the book holds
// there now, each once in the book's order (time, then bytes). Unless a kept flight lies within a
// gap of them, their flights are computed from them in memory, with the same result as reading
// them back. Throws StoreError.
void recomputeFlightsOfNew(Database& db, std::int64_t logger,
                           std::span<const std::uint8_t* const> added);
// Every flight of every logger from nothing: the upgrade of a book that holds records only.
void recomputeAllFlights(Database& db);
// Every flight of `logger` from nothing: its kind or take-off speed changed.
void recomputeLoggerFlights(Database& db, std::int64_t logger);

// The places of the book.
std::vector<logbook::Place> loadPlaces(Database& db);
// Adds `places` to the book (a place of the same name and ident is replaced) and names the
// take-off and landing places of every flight again from their kept positions.
void storePlaces(Database& db, const std::vector<logbook::Place>& places);

// What the pilot wrote about a flight, kept under its key; every field may be unset.
struct Note {
    std::string key;
    std::string device; // the logger of the key, or "hand" for a flight entered by hand
    std::uint32_t time = 0;
    std::optional<std::string> pilot;
    std::optional<std::string> role;
    std::optional<bool> flying;
    std::optional<std::int64_t> passengers;
    std::optional<std::string> remarks;
    // Who last changed the fields above: a login name, or a login role on a server; unset for a
    // note of a book from before notes had authors.
    std::optional<std::string> author;

    // Whether `other` says the same (its author aside).
    bool saysTheSame(const Note& other) const {
        return pilot == other.pilot && role == other.role && flying == other.flying &&
               passengers == other.passengers && remarks == other.remarks;
    }
};

// The author of a note written now: the login role on a server's book, the computer's login name
// of the user on a book file; unset when the system names no user.
std::optional<std::string> noteAuthor(Database& db);
// The notes of the book, in key order.
std::vector<Note> loadNotes(Database& db);
// Keeps `note` under its key, with its author as given; a note with every field unset is
// deleted (its owner cleared it).
void saveNote(Database& db, const Note& note);

// One flight as the logbook lists it: a computed flight, ground run or drive, or a flight entered
// by hand. The figures keep the names they have in JSON.
struct FlightRow {
    std::int64_t number = 0;     // 1 for the first row of the kind and loggers listed
    std::string key;             // LOGGER@YYYY-MM-DDTHH:MM:SSZ
    std::string kind = "flight"; // "flight", "ground" or "drive"
    bool byHand = false;
    std::string device; // the logger's ID; the aircraft given for a flight entered by hand
    std::string name;   // the logger's name; empty when it has none
    std::string registration;
    std::string aircraftClass;
    bool tailwheel = false;
    std::string loggerPilot; // the logger's pilot: the flight's pilot unless a note says
    std::int64_t logger = 0; // 0 for a flight entered by hand
    std::uint32_t start = 0; // its first and last record
    std::uint32_t end = 0;
    std::optional<std::uint32_t> firstMovement;
    std::optional<std::uint32_t> finalRest;
    std::int64_t flight_time_s = 0;
    std::optional<std::uint32_t> engineStart;
    std::optional<std::uint32_t> engineStop;
    std::int64_t engineTime_s = 0;
    std::optional<std::uint32_t> takeoff;
    std::optional<std::string> takeoffPlace;
    std::optional<std::uint32_t> landing;
    std::optional<std::string> landingPlace;
    bool landingSeen = true;
    std::int64_t takeoffs = 0;
    std::int64_t landings = 0;
    std::int64_t full_stop_landings = 0;
    std::int64_t touch_and_goes = 0;
    std::int64_t takeoffs_day = 0;
    std::int64_t takeoffs_night = 0;
    std::int64_t landings_day = 0;
    std::int64_t landings_night = 0;
    std::int64_t full_stop_landings_day = 0;
    std::int64_t full_stop_landings_night = 0;
    std::int64_t night_time_s = 0;
    std::int64_t takeoffs_currency_night = 0;
    std::int64_t full_stop_landings_currency_night = 0;
    std::int64_t airTime_s = 0;
    double distance_m = 0;
    std::int64_t maxAltitude_m = 0;
    double maxSpeed_kmh = 0;
    std::int64_t fuelUsed_pct = 0;
    std::optional<Note> note;

    // The pilot, role and flying of the flight: the note's, else the defaults (the logger's
    // pilot, pic, flying for pic, dual and solo).
    std::string pilot() const;
    std::string role() const;
    bool flying() const;
    // Pilot and role given by a note or by hand rather than by default.
    bool confirmed() const;
};

// Which flights to list: one logger's or all, starting at or after `since` and before `until`,
// of the kinds named ("flight" includes the flights entered by hand, unless one logger is asked).
struct FlightFilter {
    std::optional<std::int64_t> logger;
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::vector<std::string> kinds = {"flight"};
};

// The rows of `filter` in time order with their notes, numbered over every row of the kinds and
// loggers listed (a time range keeps each row's number).
std::vector<FlightRow> listFlights(Database& db, const FlightFilter& filter);

// The notes that no flight, ground run, drive or flight entered by hand holds any more.
std::vector<Note> orphanedNotes(Database& db);

// "LOGGER@2025-06-14T06:12:24Z": the key of a flight of `device` taking off at `time`.
std::string flightKey(const std::string& device, std::uint32_t time);

// The text of a take-off or landing place: the nearest place of `places`, else the position.
std::string placeName(const std::vector<logbook::Place>& places, double lat, double lon);

// The sums of some flights.
struct FlightTotals {
    std::int64_t flights = 0;
    std::int64_t takeoffs = 0;
    std::int64_t landings = 0;
    std::int64_t full_stop_landings = 0;
    std::int64_t touch_and_goes = 0;
    std::int64_t landings_night = 0;
    std::int64_t flight_time_s = 0;
    std::int64_t night_time_s = 0;
    std::int64_t airTime_s = 0;
    std::int64_t engineTime_s = 0;
    double distance_m = 0;
    std::optional<std::uint32_t> first; // the start of the first flight and of the last one
    std::optional<std::uint32_t> last;
    // The sums of the whole minutes that each row shows (shownMinutes), so that a table's total
    // row is the sum of the figures above it; the exact seconds stay above for JSON.
    std::int64_t flightTimeShown_min = 0;
    std::int64_t nightTimeShown_min = 0;
    std::int64_t airTimeShown_min = 0;
    std::int64_t engineTimeShown_min = 0;
};
FlightTotals sumFlights(const std::vector<FlightRow>& flights);

// The whole minutes that hoursMinutes shows for `seconds` (to the nearest minute).
inline std::int64_t shownMinutes(std::int64_t seconds) {
    return (seconds + 30) / 60;
}

// One logger with its settings.
struct LoggerRow {
    std::int64_t id = 0;
    std::string device;
    std::string name;
    std::string kind; // "aircraft" or "vehicle"
    double takeoffSpeed_kmh = 0;
    std::string pilot;
    std::string aircraftClass;
    std::string registration;
    bool tailwheel = false;
    std::optional<std::int64_t> runningTime_s; // from its latest sync
};
std::vector<LoggerRow> listLoggers(Database& db);

// Reads WHEN options for the logbook commands: sets `since`/`until` of `filter` from the texts
// (empty: not given). Returns an empty text, or the usage error to report.
std::string readTimeRange(const std::string& since, const std::string& until, bool utc,
                          FlightFilter& filter);

// "1:05" for 3900 s: hours and minutes, as logbooks write durations.
std::string hoursMinutes(std::int64_t seconds);

} // namespace book
