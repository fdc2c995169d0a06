// SPDX-License-Identifier: GPL-2.0-or-later
// Computing the flights of the book from its records: each trip of a logger cut into flights,
// ground runs or drives by the domain's rules, with their figures, kept in the flights table.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "book/cursor.h"
#include "book/enginestore.h"
#include "book/logbook.h"
#include "book/sqlvalues.h"
#include "logbook/daynight.h"
#include "logbook/legs.h"
#include "records/figures.h"
#include "records/figuresbuilder.h"
#include "records/record.h"
#include "records/time.h"

namespace book {

namespace {

constexpr double kMetresPerFoot = 0.3048;

struct LoggerSettings {
    std::string device;
    logbook::LoggerKind kind = logbook::LoggerKind::Aircraft;
    double takeoffSpeed = logbook::DEFAULT_TAKEOFF_SPEED_KMH;
};

LoggerSettings settingsOf(Database& db, std::int64_t logger) {
    LoggerSettings settings;
    Statement query(db, "SELECT kind, takeoff_speed_kmh, device_id FROM loggers WHERE id = ?");
    query.bind(1, logger);
    if (query.step()) {
        if (query.text(0) == "vehicle") settings.kind = logbook::LoggerKind::Vehicle;
        settings.takeoffSpeed = readNumber(query, 1);
        settings.device = query.text(2);
    }
    return settings;
}

const char* kindText(logbook::FlightKind kind) {
    switch (kind) {
    case logbook::FlightKind::Flight:
        return "flight";
    case logbook::FlightKind::GroundRun:
        return "ground";
    case logbook::FlightKind::Drive:
        return "drive";
    }
    return "flight";
}

// The columns of a computed flight, in the order storeLeg binds them.
constexpr const char* kInsert =
    "INSERT INTO flights (logger, kind, flight_key, start_time, end_time, first_movement, "
    "final_rest, flight_time_s, engine_start, engine_stop, engine_time_s, takeoff, takeoff_lat, "
    "takeoff_lon, takeoff_place, landing, landing_lat, landing_lon, landing_place, landing_seen, "
    "takeoffs, landings, full_stop_landings, touch_and_goes, takeoffs_day, takeoffs_night, "
    "landings_day, landings_night, full_stop_landings_day, full_stop_landings_night, "
    "night_time_s, takeoffs_currency_night, full_stop_landings_currency_night, air_time_s, "
    "distance_m, max_altitude_m, max_speed_kmh, fuel_used_pct) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The legs are handed the positions that the exports draw (records::usablePosition) and no
// others: a point without a usable one reaches them with no position, so that a take-off or a
// landing there has no place, as its map has none.
records::KVdata positionAsExported(const records::KVdata& point) {
    if (records::usablePosition(point)) return point;
    records::KVdata without = point;
    without.lat = std::numeric_limits<float>::quiet_NaN();
    without.lon = std::numeric_limits<float>::quiet_NaN();
    return without;
}

bool usable(double lat, double lon) {
    return !std::isnan(lat) && !std::isnan(lon);
}

std::optional<std::int64_t> timeOf(const std::optional<logbook::FlightEvent>& event) {
    if (!event) return std::nullopt;
    return std::int64_t{event->time};
}

// Binds an event's time, position and place name at `index` to `index + 3`.
void bindPlaceEvent(Statement& insert, int index, const std::optional<logbook::FlightEvent>& event,
                    const std::vector<logbook::Place>& places) {
    bindOptional(insert, index, timeOf(event));
    if (!event || !usable(event->lat, event->lon)) {
        insert.bindNull(index + 1).bindNull(index + 2).bindNull(index + 3);
        return;
    }
    bindNumber(insert, index + 1, event->lat);
    bindNumber(insert, index + 2, event->lon);
    insert.bind(index + 3, std::string_view(placeName(places, event->lat, event->lon)));
}

struct Trip {
    const LoggerSettings& settings;
    std::int64_t logger;
    const std::vector<logbook::Place>& places;
    const std::vector<logbook::TripPoint>& points;
    const std::vector<records::KVdata>& raw; // the same records with every position as stored
};

void storeLeg(Database& db, const Trip& trip, const logbook::Leg& leg) {
    records::FiguresBuilder builder;
    std::vector<logbook::Sample> samples;
    samples.reserve(leg.last - leg.first + 1);
    for (std::size_t i = leg.first; i <= leg.last; ++i)
        builder.add(trip.points[i].time, trip.raw[i]);
    for (std::size_t i = leg.first; i <= leg.last; ++i)
        samples.push_back({trip.points[i].time, trip.raw[i]});
    const records::TripFigures figures = builder.result();
    const logbook::DayNight night = logbook::dayNightOf(leg, trip.points);
    std::int64_t fullStops = 0;
    for (const logbook::Landing& landing : leg.landings)
        fullStops += landing.fullStop ? 1 : 0;
    const auto landings = static_cast<std::int64_t>(leg.landings.size());
    const std::uint32_t named = leg.log.takeoff     ? leg.log.takeoff->time
                                : leg.firstMovement ? leg.firstMovement->time
                                                    : trip.points[leg.first].time;
    Statement insert(db, kInsert);
    insert.bind(1, trip.logger)
        .bind(2, std::string_view(kindText(leg.kind)))
        .bind(3, std::string_view(flightKey(trip.settings.device, named)))
        .bind(4, std::int64_t{trip.points[leg.first].time})
        .bind(5, std::int64_t{trip.points[leg.last].time});
    bindOptional(insert, 6, timeOf(leg.firstMovement));
    bindOptional(insert, 7, timeOf(leg.finalRest));
    insert.bind(8, leg.flightTime_s);
    bindOptional(insert, 9, timeOf(leg.log.engineStart));
    bindOptional(insert, 10, timeOf(leg.log.engineStop));
    insert.bind(11, leg.log.engineTime_s);
    bindPlaceEvent(insert, 12, leg.log.takeoff, trip.places);
    bindPlaceEvent(insert, 16, leg.log.landing, trip.places);
    const std::int64_t counts[] = {leg.log.landingSeen ? 1 : 0,
                                   static_cast<std::int64_t>(leg.takeoffs.size()),
                                   landings,
                                   fullStops,
                                   landings - fullStops,
                                   night.takeoffs_day,
                                   night.takeoffs_night,
                                   night.landings_day,
                                   night.landings_night,
                                   night.full_stop_landings_day,
                                   night.full_stop_landings_night,
                                   night.night_time_s,
                                   night.takeoffs_currency_night,
                                   night.full_stop_landings_currency_night,
                                   leg.log.airTime_s};
    int index = 20;
    for (const std::int64_t count : counts)
        insert.bind(index++, count);
    bindNumber(insert, 35, figures.distance_m);
    insert.bind(36, std::int64_t{figures.max_altitude_m});
    bindNumber(insert, 37, figures.max_speed_kmh);
    insert.bind(38, std::int64_t{figures.fuel_start_pct - figures.fuel_end_pct});
    insert.run();
    // The engine's figures over the leg's airborne stretch, from its first take-off to its last
    // landing, as a limit change computes them again from the kept flight.
    std::vector<logbook::Interval> airborne;
    if (leg.log.takeoff && leg.log.landing)
        airborne.push_back({leg.log.takeoff->time, leg.log.landing->time});
    storeFlightEngine(db, trip.logger, samples, airborne);
}

void storeTrip(Database& db, const Trip& trip) {
    const logbook::GroundLevel ground = [&trip](double lat, double lon) -> std::optional<double> {
        const logbook::Place* place = logbook::nearestPlace(trip.places, lat, lon);
        if (place == nullptr || !place->elevation_ft) return std::nullopt;
        return *place->elevation_ft * kMetresPerFoot;
    };
    for (const logbook::Leg& leg :
         logbook::splitLegs(trip.points, trip.settings.kind, trip.settings.takeoffSpeed, ground))
        storeLeg(db, trip, leg);
}

std::uint32_t clampTime(std::int64_t seconds) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Stores the flights of the records of `logger` from `first` to `last` that `next` hands out in
// the book's order (null after the last): the one place where records become flights, whether
// they are read from the book or come from a download in memory.
template <class Next>
void storeFlightsOf(Database& db, std::int64_t logger, std::int64_t first, std::int64_t last,
                    Next next) {
    const LoggerSettings settings = settingsOf(db, logger);
    const std::vector<logbook::Place> places = loadPlaces(db);
    // Room for a trip of up to a record a second over the range (at most a few days' worth) is
    // taken at once: grown a record at a time, the vectors mapped in twice their final memory.
    const auto room =
        static_cast<std::size_t>(std::clamp<std::int64_t>(last - first + 1, 0, 1 << 18));
    std::vector<logbook::TripPoint> points;
    std::vector<records::KVdata> raw;
    points.reserve(room);
    raw.reserve(room);
    const Trip trip{settings, logger, places, points, raw};
    while (const std::uint8_t* record = next()) {
        const std::uint32_t time = records::recordTime(record);
        if (!points.empty() && records::beyondGap(points.back().time, time, kFlightGap_s)) {
            storeTrip(db, trip);
            points.clear();
            raw.clear();
        }
        const records::KVdata point = records::decodeRecord(record);
        points.push_back({time, positionAsExported(point)});
        raw.push_back(point);
    }
    if (!points.empty()) storeTrip(db, trip);
}

// Reads the records of `logger` from `first` to `last` and stores their flights.
void computeFlights(Database& db, std::int64_t logger, std::int64_t first, std::int64_t last) {
    RecordCursor cursor(db, logger, clampTime(first), clampTime(last));
    storeFlightsOf(db, logger, first, last, [&cursor] { return cursor.next(); });
}

// The range from `first` to `last` widened to the kept rows within a gap of it, again until
// nothing more joins: one trip's flights lie within a gap of each other, so the range grows to
// whole trips. Their rows are deleted, to be computed anew.
std::pair<std::int64_t, std::int64_t> dropAround(Database& db, std::int64_t logger,
                                                 std::int64_t first, std::int64_t last) {
    for (bool grown = true; grown;) {
        Statement around(db, "SELECT min(start_time), max(end_time) FROM flights WHERE logger = ? "
                             "AND end_time >= ? AND start_time <= ?");
        around.bind(1, logger).bind(2, first - kFlightGap_s).bind(3, last + kFlightGap_s);
        grown = false;
        if (around.step() && !around.isNull(0)) {
            grown = around.integer(0) < first || around.integer(1) > last;
            first = std::min(first, around.integer(0));
            last = std::max(last, around.integer(1));
        }
    }
    Statement drop(db,
                   "DELETE FROM flights WHERE logger = ? AND end_time >= ? AND start_time <= ?");
    drop.bind(1, logger).bind(2, first).bind(3, last).run();
    return {first, last};
}

} // namespace

std::string flightKey(const std::string& device, std::uint32_t time) {
    records::LocalClock utc(true);
    char buffer[32];
    const char* end = records::isoUtc(buffer, time, utc);
    return device + "@" + std::string(static_cast<const char*>(buffer), end);
}

void recomputeFlights(Database& db, std::int64_t logger, std::uint32_t fromTime,
                      std::uint32_t toTime) {
    const auto [first, last] = dropAround(db, logger, fromTime, toTime);
    computeFlights(db, logger, first, last);
}

void recomputeFlightsOfNew(Database& db, std::int64_t logger,
                           std::span<const std::uint8_t* const> added) {
    if (added.empty()) return;
    const std::int64_t from = records::recordTime(added.front());
    const std::int64_t to = records::recordTime(added.back());
    const auto [first, last] = dropAround(db, logger, from, to);
    // Widened, the range holds records that the download does not: read them all from the book.
    if (first != from || last != to) {
        computeFlights(db, logger, first, last);
        return;
    }
    std::size_t next = 0;
    storeFlightsOf(db, logger, first, last, [&added, &next]() -> const std::uint8_t* {
        return next < added.size() ? added[next++] : nullptr;
    });
}

void recomputeFlights(Book& book, std::int64_t logger, std::uint32_t fromTime,
                      std::uint32_t toTime) {
    recomputeFlights(book.db(), logger, fromTime, toTime);
}

void recomputeLoggerFlights(Database& db, std::int64_t logger) {
    Statement drop(db, "DELETE FROM flights WHERE logger = ?");
    drop.bind(1, logger).run();
    computeFlights(db, logger, 0, std::numeric_limits<std::uint32_t>::max());
}

void recomputeAllFlights(Database& db) {
    std::vector<std::int64_t> loggers;
    {
        Statement query(db, "SELECT id FROM loggers ORDER BY id");
        while (query.step())
            loggers.push_back(query.integer(0));
    }
    for (const std::int64_t logger : loggers)
        recomputeLoggerFlights(db, logger);
}

} // namespace book
