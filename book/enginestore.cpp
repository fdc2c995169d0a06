// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's tables: computing each flight's figures into them, and reading them back.
#include "book/enginestore.h"

#include "book/logbook.h"

#include <charconv>

#include "book/cursor.h"
#include "platform/platform.h"
#include "records/time.h"

namespace book {

// The text runs as one batch of statements. The conflict target of the upsert in storeExceedances
// is the UNIQUE key on exceedances. The index on start serves the range filters and the per-flight
// counts that read exceedances by time. The caution_*_s columns hold rpm, t1, t2 and fuel in that
// order, and storeFigures and readRow depend on that order. Doubles reach the REAL columns through
// bindReal.
const char* const kEngineSchema = R"(
    CREATE TABLE logger_engine (
        logger INTEGER PRIMARY KEY REFERENCES loggers(id),
        t1_name TEXT,
        t2_name TEXT,
        tank_litres REAL);
    CREATE TABLE engine_limits (
        id INTEGER PRIMARY KEY,
        logger INTEGER NOT NULL REFERENCES loggers(id),
        parameter TEXT NOT NULL CHECK (parameter IN ('rpm', 't1', 't2', 'fuel')),
        max REAL,
        min REAL,
        caution_above REAL,
        caution_below REAL,
        for_s INTEGER NOT NULL DEFAULT 0,
        valid_from INTEGER NOT NULL,
        valid_to INTEGER,
        set_at TEXT NOT NULL);
    CREATE TABLE flight_engine (
        logger INTEGER NOT NULL REFERENCES loggers(id),
        flight_start INTEGER NOT NULL,
        rpm_max INTEGER,
        rpm_median REAL,
        t1_max INTEGER,
        t2_max INTEGER,
        oat_min INTEGER,
        oat_max INTEGER,
        fuel_used_pct INTEGER NOT NULL,
        cruise_start INTEGER,
        cruise_end INTEGER,
        cruise_rpm REAL,
        cruise_t1 REAL,
        cruise_t2 REAL,
        cruise_oat REAL,
        caution_rpm_s INTEGER NOT NULL,
        caution_t1_s INTEGER NOT NULL,
        caution_t2_s INTEGER NOT NULL,
        caution_fuel_s INTEGER NOT NULL,
        PRIMARY KEY (logger, flight_start)) WITHOUT ROWID;
    CREATE TABLE exceedances (
        id INTEGER PRIMARY KEY,
        logger INTEGER NOT NULL REFERENCES loggers(id),
        flight_start INTEGER NOT NULL,
        parameter TEXT NOT NULL,
        above INTEGER NOT NULL,
        start INTEGER NOT NULL,
        duration_s INTEGER NOT NULL,
        peak REAL NOT NULL,
        limit_value REAL NOT NULL,
        limit_id INTEGER,
        recorded TEXT NOT NULL,
        UNIQUE (logger, parameter, above, start));
    CREATE INDEX exceedances_by_start ON exceedances (start);
    CREATE TABLE meter_readings (
        id INTEGER PRIMARY KEY,
        logger INTEGER NOT NULL REFERENCES loggers(id),
        time INTEGER NOT NULL,
        hours REAL NOT NULL,
        UNIQUE (logger, time));
    CREATE TABLE maintenance_items (
        id INTEGER PRIMARY KEY,
        logger INTEGER NOT NULL REFERENCES loggers(id),
        name TEXT NOT NULL,
        every_hours REAL,
        every_months INTEGER,
        every_km REAL,
        warn_hours REAL,
        warn_days INTEGER,
        warn_km REAL,
        added TEXT NOT NULL,
        UNIQUE (logger, name));
    CREATE TABLE maintenance_done (
        id INTEGER PRIMARY KEY,
        item INTEGER NOT NULL REFERENCES maintenance_items(id),
        date TEXT NOT NULL,
        hours REAL NOT NULL,
        note TEXT,
        recorded TEXT NOT NULL);)";

// An empty value binds NULL. Otherwise std::to_chars without a format writes the shortest text
// that reads back to the same double, so 0.1 binds as "0.1" and not as its long exact expansion.
// The shortest form of any double fits well within 64 bytes.
void bindReal(Statement& statement, int index, std::optional<double> value) {
    if (!value) {
        statement.bindNull(index);
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value);
    statement.bind(index, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// NULL gives nullopt. Otherwise the column is read as text and parsed with std::from_chars. Text
// that does not parse leaves value untouched, so it reads as 0.
std::optional<double> readReal(const Statement& statement, int column) {
    if (statement.isNull(column)) return std::nullopt;
    const std::string text = statement.text(column);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

namespace {

// Widens the int to the 64-bit bind, or binds NULL when it is empty.
void bindOptional(Statement& statement, int index, const std::optional<int>& value) {
    if (value) {
        statement.bind(index, std::int64_t{*value});
    } else {
        statement.bindNull(index);
    }
}

// The current time as ISO text in UTC (the clock is built with true, as export builds it for
// --utc). It fills the recorded columns.
std::string nowText() {
    records::LocalClock utc(true);
    return records::isoTime(static_cast<std::uint32_t>(platform::currentTime()), utc);
}

// Replaces the flight's single row by deleting first and then inserting every column by position.
void storeFigures(Database& db, std::int64_t logger, std::uint32_t start,
                  const logbook::EngineFigures& figures,
                  const std::array<std::int64_t, 4>& caution) {
    // This clears the (logger, flight_start) key so that the INSERT below cannot hit the primary
    // key.
    Statement drop(db, "DELETE FROM flight_engine WHERE logger = ? AND flight_start = ?");
    drop.bind(1, logger).bind(2, std::int64_t{start}).run();
    // There are 19 placeholders in the table's column order, with no column names. A column added
    // to flight_engine needs a placeholder and a bind here, or the insert fails.
    Statement insert(db, "INSERT INTO flight_engine VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, logger).bind(2, std::int64_t{start});
    bindOptional(insert, 3, figures.rpmMax);
    bindReal(insert, 4, figures.rpmMedian);
    bindOptional(insert, 5, figures.t1Max);
    bindOptional(insert, 6, figures.t2Max);
    bindOptional(insert, 7, figures.oatMin);
    bindOptional(insert, 8, figures.oatMax);
    insert.bind(9, std::int64_t{figures.fuelUsed_pct});
    // Without a cruise snapshot, columns 10 to 15 are all NULL. readRow in engineview decides
    // whether a snapshot exists from cruise_start alone.
    const std::optional<logbook::CruiseSnapshot>& cruise = figures.cruise;
    if (cruise) {
        insert.bind(10, std::int64_t{cruise->stretch.start})
            .bind(11, std::int64_t{cruise->stretch.end});
    } else {
        insert.bindNull(10).bindNull(11);
    }
    bindReal(insert, 12, cruise ? std::optional(cruise->rpm) : std::nullopt);
    bindReal(insert, 13, cruise ? std::optional(cruise->t1) : std::nullopt);
    bindReal(insert, 14, cruise ? std::optional(cruise->t2) : std::nullopt);
    bindReal(insert, 15, cruise ? std::optional(cruise->oat) : std::nullopt);
    // Columns 16 to 19 take the array in order, so its order must match caution_rpm_s,
    // caution_t1_s, caution_t2_s and caution_fuel_s.
    for (int k = 0; k < 4; ++k)
        insert.bind(16 + k, caution[static_cast<std::size_t>(k)]);
    insert.run();
}

// On a conflict, the duration keeps the larger value. The peak keeps the higher value for an
// exceedance above a limit and the lower one for an exceedance below. Example: a stored row with
// 5600 over 60 s, found again at 5650 over 45 s, becomes 5650 over 60 s. flight_start,
// limit_value, limit_id and recorded keep their first values.
void storeExceedances(Database& db, std::int64_t logger, std::uint32_t start,
                      const std::vector<logbook::Exceedance>& found) {
    // Found again (a flight computed anew): the row stays, longer and higher when the records
    // now show more of it.
    Statement insert(db, "INSERT INTO exceedances (logger, flight_start, parameter, above, start, "
                         "duration_s, peak, limit_value, limit_id, recorded) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                         "ON CONFLICT (logger, parameter, above, start) DO UPDATE SET "
                         "duration_s = CASE WHEN excluded.duration_s > exceedances.duration_s "
                         "THEN excluded.duration_s ELSE exceedances.duration_s END, peak = CASE "
                         "WHEN exceedances.above <> 0 AND excluded.peak > exceedances.peak THEN "
                         "excluded.peak WHEN exceedances.above = 0 AND excluded.peak < "
                         "exceedances.peak THEN excluded.peak ELSE exceedances.peak END");
    // One timestamp is taken for every row stored by this call.
    const std::string recorded = nowText();
    for (const logbook::Exceedance& e : found) {
        insert.bind(1, logger)
            .bind(2, std::int64_t{start})
            .bind(3, logbook::parameterName(e.parameter))
            .bind(4, std::int64_t{e.above ? 1 : 0})
            .bind(5, std::int64_t{e.start})
            .bind(6, std::int64_t{e.duration_s});
        bindReal(insert, 7, e.peak);
        bindReal(insert, 8, e.limit);
        // All ten parameters are bound again on each pass, so nothing is left over from the
        // previous exceedance.
        insert.bind(9, e.limitId).bind(10, std::string_view(recorded));
        insert.run();
        // The reset lets the same prepared statement run again for the next exceedance.
        insert.reset();
    }
}

} // namespace

// Empty samples change nothing, and no row is deleted. The samples must be in time order, because
// the first and last times give both the flight's key and the range of rows it replaces. The
// limits are loaded once and judge both the caution seconds and the exceedances.
void storeFlightEngine(Database& db, std::int64_t logger, std::span<const logbook::Sample> samples,
                       std::span<const logbook::Interval> airborne) {
    if (samples.empty()) return;
    const std::vector<logbook::Limit> limits = loadLimits(db, logger);
    const std::uint32_t start = samples.front().time;
    // Rows of flights that this one now covers (two joined by new records) go.
    Statement drop(db, "DELETE FROM flight_engine WHERE logger = ? AND flight_start BETWEEN ? "
                       "AND ?");
    // Example: flights stored at 1000 and 5000, now joined into one spanning 1000 to 9000, lose
    // both rows, and one new row is keyed 1000. Exceedances are not deleted here.
    drop.bind(1, logger).bind(2, std::int64_t{start}).bind(3, std::int64_t{samples.back().time});
    drop.run();
    storeFigures(db, logger, start, logbook::engineFigures(samples, airborne),
                 logbook::cautionSeconds(samples, limits));
    // Exceedances found earlier under a joined flight keep their old flight_start. listExceedances
    // finds the current flight by the exceedance's start time instead.
    storeExceedances(db, logger, start, logbook::findExceedances(samples, limits));
}

// Every flight of the logger is read into memory, and its statement is finished at the block's
// end, before any figures are written. Each flight is then rebuilt from its records in start
// order.
void recomputeLoggerEngine(Database& db, std::int64_t logger) {
    struct Span {
        std::int64_t start, end;
        std::optional<std::int64_t> takeoff, landing;
    };
    std::vector<Span> flights;
    {
        Statement query(db, "SELECT start_time, end_time, takeoff, landing FROM flights "
                            "WHERE logger = ? ORDER BY start_time");
        query.bind(1, logger);
        while (query.step())
            flights.push_back({query.integer(0), query.integer(1),
                               query.isNull(2) ? std::nullopt : std::optional(query.integer(2)),
                               query.isNull(3) ? std::nullopt : std::optional(query.integer(3))});
    }
    std::vector<logbook::Sample> samples;
    for (const Span& flight : flights) {
        // The vector is cleared rather than rebuilt, so its capacity carries over from flight to
        // flight.
        samples.clear();
        RecordCursor cursor(db, logger, static_cast<std::uint32_t>(flight.start),
                            static_cast<std::uint32_t>(flight.end));
        while (const std::uint8_t* record = cursor.next())
            samples.push_back({records::recordTime(record), records::decodeRecord(record)});
        // There is one airborne interval, from takeoff to landing, or to the flight's end when no
        // landing is recorded. A flight without a takeoff gets no airborne interval.
        std::vector<logbook::Interval> airborne;
        if (flight.takeoff)
            airborne.push_back({static_cast<std::uint32_t>(*flight.takeoff),
                                static_cast<std::uint32_t>(flight.landing.value_or(flight.end))});
        storeFlightEngine(db, logger, samples, airborne);
    }
}

// Without a row, the defaults hold: "T1", "T2" and no tank size. A NULL name keeps its default,
// and a NULL tank stays empty.
EngineSettings engineSettings(Database& db, std::int64_t logger) {
    EngineSettings settings;
    Statement query(db, "SELECT t1_name, t2_name, tank_litres FROM logger_engine WHERE logger = ?");
    query.bind(1, logger);
    if (!query.step()) return settings;
    if (!query.isNull(0)) settings.t1Name = query.text(0);
    if (!query.isNull(1)) settings.t2Name = query.text(1);
    settings.tankLitres = readReal(query, 2);
    return settings;
}

// The return after the switch is reached only for a value outside the four named ones.
std::string parameterLabel(const EngineSettings& settings, logbook::Parameter parameter) {
    switch (parameter) {
    case logbook::Parameter::Rpm:
        return "RPM";
    case logbook::Parameter::T1:
        return settings.t1Name;
    case logbook::Parameter::T2:
        return settings.t2Name;
    case logbook::Parameter::Fuel:
        return "fuel";
    }
    return "RPM";
}

// Rows come in order of valid_from, then id. Parameter text that parameterNamed does not know
// falls back to RPM. A NULL valid_to leaves the limit's end unset, so the period stays open.
std::vector<logbook::Limit> loadLimits(Database& db, std::int64_t logger) {
    std::vector<logbook::Limit> limits;
    Statement query(db, "SELECT parameter, max, min, caution_above, caution_below, for_s, "
                        "valid_from, valid_to, id FROM engine_limits WHERE logger = ? "
                        "ORDER BY valid_from, id");
    query.bind(1, logger);
    while (query.step()) {
        logbook::Limit limit;
        limit.parameter = logbook::parameterNamed(query.text(0)).value_or(logbook::Parameter::Rpm);
        limit.max = readReal(query, 1);
        limit.min = readReal(query, 2);
        limit.cautionAbove = readReal(query, 3);
        limit.cautionBelow = readReal(query, 4);
        limit.for_s = static_cast<std::uint32_t>(query.integer(5));
        limit.from = query.integer(6);
        if (!query.isNull(7)) limit.to = query.integer(7);
        limit.id = query.integer(8);
        limits.push_back(limit);
    }
    return limits;
}

// The start of each run is engine_start when it is known and the flight's start otherwise.
// distance_m is divided by 1000 and taken as 0 when NULL, so 12500 gives 12.5.
std::vector<logbook::EngineRun> loadEngineRuns(Database& db, std::int64_t logger) {
    std::vector<logbook::EngineRun> runs;
    Statement query(db, "SELECT coalesce(engine_start, start_time), engine_time_s, distance_m "
                        "FROM flights WHERE logger = ? ORDER BY start_time");
    query.bind(1, logger);
    while (query.step())
        runs.push_back({query.integer(0), query.integer(1), readReal(query, 2).value_or(0) / 1000});
    return runs;
}

// The anchors come in time order. A NULL reading would count as 0 hours.
std::vector<logbook::MeterAnchor> loadMeterReadings(Database& db, std::int64_t logger) {
    std::vector<logbook::MeterAnchor> anchors;
    Statement query(db, "SELECT time, hours FROM meter_readings WHERE logger = ? ORDER BY time");
    query.bind(1, logger);
    while (query.step())
        anchors.push_back({query.integer(0), readReal(query, 1).value_or(0)});
    return anchors;
}

// Each empty filter binds NULL, and the CAST(... ) IS NULL test then lets every row through. since
// is inclusive and until exclusive. Numbered parameters let each value be bound once and used
// twice.
std::vector<ExceedanceRow> listExceedances(Database& db, std::optional<std::int64_t> logger,
                                           std::optional<std::int64_t> since,
                                           std::optional<std::int64_t> until) {
    std::vector<ExceedanceRow> rows;
    // The flight that holds the exceedance now names it; one gone since keeps its first record.
    Statement query(
        db,
        "SELECT l.device_id, e.flight_start, e.parameter, e.above, "
        "e.start, e.duration_s, e.peak, e.limit_value, e.limit_id, e.logger, "
        "(SELECT f.flight_key FROM flights f WHERE f.logger = e.logger AND "
        "e.start BETWEEN f.start_time AND f.end_time) "
        "FROM exceedances e JOIN loggers l ON l.id = e.logger "
        "WHERE (CAST(?1 AS BIGINT) IS NULL OR e.logger = ?1) AND (CAST(?2 AS BIGINT) IS NULL OR "
        "e.start >= ?2) "
        "AND (CAST(?3 AS BIGINT) IS NULL OR e.start < ?3) ORDER BY e.start, e.logger, e.parameter");
    const auto bind = [&query](int index, const std::optional<std::int64_t>& value) {
        if (value) {
            query.bind(index, *value);
        } else {
            query.bindNull(index);
        }
    };
    bind(1, logger);
    bind(2, since);
    bind(3, until);
    while (query.step()) {
        ExceedanceRow row;
        row.device = query.text(0);
        // When no kept flight contains the exceedance's start, the key is rebuilt from the device
        // and the stored flight_start.
        row.flightKey = query.isNull(10)
                            ? flightKey(row.device, static_cast<std::uint32_t>(query.integer(1)))
                            : query.text(10);
        logbook::Exceedance& e = row.exceedance;
        // Unknown parameter text reads as RPM. A NULL peak or limit reads as 0, and a NULL
        // limit_id reads as 0.
        e.parameter = logbook::parameterNamed(query.text(2)).value_or(logbook::Parameter::Rpm);
        e.above = query.integer(3) != 0;
        e.start = static_cast<std::uint32_t>(query.integer(4));
        e.duration_s = static_cast<std::uint32_t>(query.integer(5));
        e.peak = readReal(query, 6).value_or(0);
        e.limit = readReal(query, 7).value_or(0);
        e.limitId = query.isNull(8) ? 0 : query.integer(8);
        row.logger = query.integer(9);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace book
