// SPDX-License-Identifier: GPL-2.0-or-later
// Computing the flights of the book from its records, keeping them, and reading them back.
#include "book/logbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "book/cursor.h"
#include "records/figuresbuilder.h"
#include "logbook/flightlog.h"
#include "records/record.h"
#include "records/time.h"

namespace book {

namespace {

// Doubles travel through SQLite as their shortest exact text: the column's REAL affinity stores
// them as numbers again, and reading a REAL column as text gives them back exactly.
std::string numberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double readNumber(const Statement& statement, int column) {
    const std::string text = statement.text(column);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void bindNumber(Statement& statement, int index, double value) {
    statement.bind(index, std::string_view(numberText(value)));
}

std::optional<std::uint32_t> optionalTime(const Statement& statement, int column) {
    if (statement.isNull(column)) return std::nullopt;
    return static_cast<std::uint32_t>(statement.integer(column));
}

std::optional<std::string> optionalText(const Statement& statement, int column) {
    if (statement.isNull(column)) return std::nullopt;
    return statement.text(column);
}

bool usable(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 &&
           std::fabs(lon) <= 180.0;
}

// The text of a take-off or landing place: the nearest place of the book, else the position.
std::string placeName(const std::vector<logbook::Place>& places, double lat, double lon) {
    if (const logbook::Place* place = logbook::nearestPlace(places, lat, lon))
        return logbook::placeText(*place);
    return logbook::positionText(lat, lon);
}

struct LoggerSettings {
    logbook::LoggerKind kind = logbook::LoggerKind::Aircraft;
    double takeoffSpeed = logbook::DEFAULT_TAKEOFF_SPEED_KMH;
};

LoggerSettings settingsOf(Database& db, std::int64_t logger) {
    LoggerSettings settings;
    Statement query(db, "SELECT kind, takeoff_speed_kmh FROM loggers WHERE id = ?");
    query.bind(1, logger);
    if (query.step()) {
        if (query.text(0) == "vehicle") settings.kind = logbook::LoggerKind::Vehicle;
        settings.takeoffSpeed = readNumber(query, 1);
    }
    return settings;
}

// One flight being read: both builders fed with the same records.
class FlightBuilder {
  public:
    explicit FlightBuilder(const LoggerSettings& settings)
        : log_(settings.kind, settings.takeoffSpeed) {}
    void add(std::uint32_t time, const records::KVdata& point) {
        figures_.add(time, point);
        log_.add(time, point);
    }
    void store(Database& db, std::int64_t logger, const std::vector<logbook::Place>& places) const;

  private:
    trips::FiguresBuilder figures_;
    logbook::FlightLogBuilder log_;
};

void bindEvent(Statement& insert, int index, const std::optional<logbook::FlightEvent>& event,
               const std::vector<logbook::Place>& places, bool withPlace) {
    if (!event) {
        for (int k = 0; k < (withPlace ? 4 : 1); ++k)
            insert.bindNull(index + k);
        return;
    }
    insert.bind(index, std::int64_t{event->time});
    if (!withPlace) return;
    const double lat = event->lat;
    const double lon = event->lon;
    if (!usable(lat, lon)) {
        insert.bindNull(index + 1).bindNull(index + 2).bindNull(index + 3);
        return;
    }
    bindNumber(insert, index + 1, lat);
    bindNumber(insert, index + 2, lon);
    insert.bind(index + 3, std::string_view(placeName(places, lat, lon)));
}

void FlightBuilder::store(Database& db, std::int64_t logger,
                          const std::vector<logbook::Place>& places) const {
    const trips::TripFigures figures = figures_.result();
    const logbook::FlightLog log = log_.result();
    Statement insert(db, "INSERT INTO flights (logger, start_time, end_time, engine_start, "
                         "engine_stop, engine_time_s, takeoff, takeoff_lat, takeoff_lon, "
                         "takeoff_place, landing, landing_lat, landing_lon, landing_place, "
                         "landing_seen, landings, air_time_s, distance_m, max_altitude_m, "
                         "max_speed_kmh, fuel_used_pct) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, logger)
        .bind(2, std::int64_t{figures.start_epoch})
        .bind(3, std::int64_t{figures.end_epoch});
    bindEvent(insert, 4, log.engineStart, places, false);
    bindEvent(insert, 5, log.engineStop, places, false);
    insert.bind(6, log.engineTime_s);
    bindEvent(insert, 7, log.takeoff, places, true);
    bindEvent(insert, 11, log.landing, places, true);
    insert.bind(15, std::int64_t{log.landingSeen ? 1 : 0})
        .bind(16, std::int64_t{log.landings})
        .bind(17, log.airTime_s);
    bindNumber(insert, 18, figures.distance_m);
    insert.bind(19, std::int64_t{figures.max_altitude_m});
    bindNumber(insert, 20, figures.max_speed_kmh);
    insert.bind(21, std::int64_t{figures.fuel_start_pct - figures.fuel_end_pct});
    insert.run();
}

// Reads the records of `logger` from `first` to `last` and stores their flights.
void computeFlights(Database& db, std::int64_t logger, std::int64_t first, std::int64_t last) {
    const LoggerSettings settings = settingsOf(db, logger);
    const std::vector<logbook::Place> places = loadPlaces(db);
    // The same reading as RecordCursor's, on the connection of a transaction that may be the
    // book's upgrade, before there is a Book.
    Statement query(db, "SELECT bytes FROM records WHERE logger = ? AND time BETWEEN ? AND ? "
                        "ORDER BY time, bytes");
    query.bind(1, logger).bind(2, first).bind(3, last);
    std::optional<FlightBuilder> flight;
    std::uint32_t previous = 0;
    while (query.step()) {
        const std::span<const std::uint8_t> bytes = query.blob(0);
        if (bytes.size() != records::RECORD_SIZE) continue;
        const std::uint32_t time = records::recordTime(bytes.data());
        if (flight && time - previous > kFlightGap_s) {
            flight->store(db, logger, places);
            flight.reset();
        }
        if (!flight) flight.emplace(settings);
        flight->add(time, records::decodeRecord(bytes.data()));
        previous = time;
    }
    if (flight) flight->store(db, logger, places);
}

} // namespace

void recomputeFlights(Database& db, std::int64_t logger, std::uint32_t fromTime,
                      std::uint32_t toTime) {
    std::int64_t first = fromTime;
    std::int64_t last = toTime;
    // The kept flights within a gap of the range are all widened to: records of the range may
    // join them. Their own neighbours lie more than a gap away, so one widening is enough.
    {
        Statement around(db, "SELECT min(start_time), max(end_time) FROM flights WHERE logger = ? "
                             "AND end_time >= ? AND start_time <= ?");
        around.bind(1, logger).bind(2, first - kFlightGap_s).bind(3, last + kFlightGap_s);
        if (around.step() && !around.isNull(0)) {
            first = std::min(first, around.integer(0));
            last = std::max(last, around.integer(1));
        }
    }
    Statement drop(db,
                   "DELETE FROM flights WHERE logger = ? AND end_time >= ? AND start_time <= ?");
    drop.bind(1, logger).bind(2, first).bind(3, last).run();
    computeFlights(db, logger, first, last);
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

std::vector<logbook::Place> loadPlaces(Database& db) {
    std::vector<logbook::Place> places;
    Statement query(db, "SELECT name, ident, lat, lon FROM places ORDER BY id");
    while (query.step())
        places.push_back(
            {query.text(0), query.text(1), readNumber(query, 2), readNumber(query, 3)});
    return places;
}

void storePlaces(Database& db, const std::vector<logbook::Place>& places) {
    {
        Statement insert(db, "INSERT OR REPLACE INTO places (name, ident, lat, lon) "
                             "VALUES (?, ?, ?, ?)");
        for (const logbook::Place& place : places) {
            insert.bind(1, std::string_view(place.name)).bind(2, std::string_view(place.ident));
            bindNumber(insert, 3, place.lat);
            bindNumber(insert, 4, place.lon);
            insert.run();
            insert.reset();
        }
    }
    const std::vector<logbook::Place> all = loadPlaces(db);
    struct Named {
        std::int64_t id;
        std::optional<std::string> takeoff;
        std::optional<std::string> landing;
    };
    std::vector<Named> named;
    {
        Statement query(db, "SELECT id, takeoff_lat, takeoff_lon, landing_lat, landing_lon "
                            "FROM flights");
        while (query.step()) {
            Named flight{query.integer(0), std::nullopt, std::nullopt};
            if (!query.isNull(1))
                flight.takeoff = placeName(all, readNumber(query, 1), readNumber(query, 2));
            if (!query.isNull(3))
                flight.landing = placeName(all, readNumber(query, 3), readNumber(query, 4));
            named.push_back(std::move(flight));
        }
    }
    Statement update(db, "UPDATE flights SET takeoff_place = ?, landing_place = ? WHERE id = ?");
    for (const Named& flight : named) {
        if (flight.takeoff) {
            update.bind(1, std::string_view(*flight.takeoff));
        } else {
            update.bindNull(1);
        }
        if (flight.landing) {
            update.bind(2, std::string_view(*flight.landing));
        } else {
            update.bindNull(2);
        }
        update.bind(3, flight.id).run();
        update.reset();
    }
}

std::vector<FlightRow> listFlights(Database& db, const FlightFilter& filter) {
    std::vector<FlightRow> rows;
    Statement query(
        db, "SELECT * FROM (SELECT row_number() OVER (ORDER BY f.start_time, f.logger), "
            "l.device_id, l.name, f.logger, f.start_time, f.end_time, f.engine_start, "
            "f.engine_stop, f.engine_time_s, f.takeoff, f.takeoff_place, f.landing, "
            "f.landing_place, f.landing_seen, f.landings, f.air_time_s, f.distance_m, "
            "f.max_altitude_m, f.max_speed_kmh, f.fuel_used_pct "
            "FROM flights f JOIN loggers l ON l.id = f.logger WHERE ?1 IS NULL OR f.logger = ?1) "
            "WHERE (?2 IS NULL OR start_time >= ?2) AND (?3 IS NULL OR start_time < ?3) "
            "ORDER BY 1");
    auto bindOptional = [&query](int index, const std::optional<std::int64_t>& value) {
        if (value) {
            query.bind(index, *value);
        } else {
            query.bindNull(index);
        }
    };
    bindOptional(1, filter.logger);
    bindOptional(2, filter.since);
    bindOptional(3, filter.until);
    while (query.step()) {
        FlightRow row;
        row.number = query.integer(0);
        row.device = query.text(1);
        row.name = query.isNull(2) ? std::string() : query.text(2);
        row.logger = query.integer(3);
        row.start = static_cast<std::uint32_t>(query.integer(4));
        row.end = static_cast<std::uint32_t>(query.integer(5));
        row.engineStart = optionalTime(query, 6);
        row.engineStop = optionalTime(query, 7);
        row.engineTime_s = query.integer(8);
        row.takeoff = optionalTime(query, 9);
        row.takeoffPlace = optionalText(query, 10);
        row.landing = optionalTime(query, 11);
        row.landingPlace = optionalText(query, 12);
        row.landingSeen = query.integer(13) != 0;
        row.landings = query.integer(14);
        row.airTime_s = query.integer(15);
        row.distance_m = readNumber(query, 16);
        row.maxAltitude_m = query.integer(17);
        row.maxSpeed_kmh = readNumber(query, 18);
        row.fuelUsed_pct = query.integer(19);
        rows.push_back(std::move(row));
    }
    return rows;
}

FlightTotals sumFlights(const std::vector<FlightRow>& flights) {
    FlightTotals totals;
    for (const FlightRow& flight : flights) {
        ++totals.flights;
        totals.landings += flight.landings;
        totals.airTime_s += flight.airTime_s;
        totals.engineTime_s += flight.engineTime_s;
        totals.distance_m += flight.distance_m;
        if (!totals.first || flight.start < *totals.first) totals.first = flight.start;
        if (!totals.last || flight.start > *totals.last) totals.last = flight.start;
    }
    return totals;
}

std::vector<LoggerRow> listLoggers(Database& db) {
    std::vector<LoggerRow> rows;
    Statement query(db, "SELECT id, device_id, name, kind, takeoff_speed_kmh, running_time_s "
                        "FROM loggers ORDER BY id");
    while (query.step()) {
        LoggerRow row;
        row.id = query.integer(0);
        row.device = query.text(1);
        row.name = query.isNull(2) ? std::string() : query.text(2);
        row.kind = query.text(3);
        row.takeoffSpeed_kmh = readNumber(query, 4);
        if (!query.isNull(5)) row.runningTime_s = query.integer(5);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string readTimeRange(const std::string& since, const std::string& until, bool utc,
                          FlightFilter& filter) {
    for (const auto& [name, text, when] : {std::tuple{"--since", &since, &filter.since},
                                           std::tuple{"--until", &until, &filter.until}}) {
        if (text->empty()) continue;
        const records::ParsedTime parsed = records::parseWhen(*text, utc);
        if (!parsed.seconds) return std::string(name) + " " + *text + ": " + parsed.error;
        *when = parsed.seconds;
    }
    if (filter.since && filter.until && *filter.since > *filter.until)
        return "--since " + since + " is later than --until " + until;
    return {};
}

std::string hoursMinutes(std::int64_t seconds) {
    const std::int64_t minutes = (seconds + 30) / 60;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return buffer;
}

} // namespace book
