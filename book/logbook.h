// SPDX-License-Identifier: GPL-2.0-or-later
// The pilot's logbook in the book: flights computed from the records and kept in their own table,
// recomputed where records or a logger's settings change, and read back without any record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/store.h"
#include "logbook/places.h"

namespace book {

// Consecutive records of one logger more than this far apart belong to two flights (kvtrips'
// default --gap).
inline constexpr std::uint32_t kFlightGap_s = 600;

// Recomputes the flights of `logger` that hold any record from `fromTime` to `toTime`, widened to
// whole flights: records added there may join two flights or lengthen one. Runs inside the
// caller's transaction (addDownload's, or sync's), so that records and flights change together.
// Throws SqliteError.
void recomputeFlights(Book& book, std::int64_t logger, std::uint32_t fromTime,
                      std::uint32_t toTime);
void recomputeFlights(Database& db, std::int64_t logger, std::uint32_t fromTime,
                      std::uint32_t toTime);
// Every flight of every logger from nothing: the upgrade of a book that holds records only.
void recomputeAllFlights(Database& db);
// Every flight of `logger` from nothing: its kind or take-off speed changed.
void recomputeLoggerFlights(Database& db, std::int64_t logger);

// The places of the book.
std::vector<logbook::Place> loadPlaces(Database& db);
// Adds `places` to the book (a place of the same name and ident is replaced) and names the
// take-off and landing places of every flight again from their kept positions.
void storePlaces(Database& db, const std::vector<logbook::Place>& places);

// One flight as the logbook lists it.
struct FlightRow {
    std::int64_t number = 0; // 1 for the first flight of the loggers listed
    std::string device;
    std::string name; // the logger's name; empty when it has none
    std::int64_t logger = 0;
    std::uint32_t start = 0; // its first and last record
    std::uint32_t end = 0;
    std::optional<std::uint32_t> engineStart;
    std::optional<std::uint32_t> engineStop;
    std::int64_t engineTime_s = 0;
    std::optional<std::uint32_t> takeoff;
    std::optional<std::string> takeoffPlace;
    std::optional<std::uint32_t> landing;
    std::optional<std::string> landingPlace;
    bool landingSeen = true;
    std::int64_t landings = 0;
    std::int64_t airTime_s = 0;
    double distance_m = 0;
    std::int64_t maxAltitude_m = 0;
    double maxSpeed_kmh = 0;
    std::int64_t fuelUsed_pct = 0;
};

// Which flights to list: one logger's or all, starting at or after `since` and before `until`.
struct FlightFilter {
    std::optional<std::int64_t> logger;
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
};

// The flights of `filter` in time order, numbered over every flight of the loggers listed (a time
// range keeps each flight's number).
std::vector<FlightRow> listFlights(Database& db, const FlightFilter& filter);

// The sums of some flights.
struct FlightTotals {
    std::int64_t flights = 0;
    std::int64_t landings = 0;
    std::int64_t airTime_s = 0;
    std::int64_t engineTime_s = 0;
    double distance_m = 0;
    std::optional<std::uint32_t> first; // the start of the first flight and of the last one
    std::optional<std::uint32_t> last;
};
FlightTotals sumFlights(const std::vector<FlightRow>& flights);

// One logger with its settings.
struct LoggerRow {
    std::int64_t id = 0;
    std::string device;
    std::string name;
    std::string kind; // "aircraft" or "vehicle"
    double takeoffSpeed_kmh = 0;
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
