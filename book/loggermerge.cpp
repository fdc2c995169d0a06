// SPDX-License-Identifier: GPL-2.0-or-later
// Joining two loggers of the book, and naming the unknown one.
#include "book/loggermerge.h"

#include <algorithm>
#include <vector>

#include "book/logbook.h"
#include "records/record.h"

namespace book {

namespace {

// Runs `sql` with ?1 bound to `from` and ?2 to `into`.
void runPair(Database& db, const char* sql, std::int64_t from, std::int64_t into) {
    Statement statement(db, sql);
    statement.bind(1, from).bind(2, into).run();
}

// Runs `sql` with ?1 bound to `logger`.
void runOne(Database& db, const std::string& sql, std::int64_t logger) {
    Statement statement(db, sql.c_str());
    statement.bind(1, logger).run();
}

std::string deviceOf(Database& db, std::int64_t logger) {
    Statement query(db, "SELECT device_id FROM loggers WHERE id = ?");
    query.bind(1, logger);
    return query.step() ? query.text(0) : std::string();
}

// The settings of `into` win; what it has not set comes from `from`. The kind, the take-off
// speed and the tailwheel always have a value, so those of `into` stay.
void mergeSettings(Database& db, std::int64_t from, std::int64_t into) {
    runPair(db,
            "UPDATE loggers SET (name, hardware, software, battery, running_time_s, pilot, class, "
            "registration) = (SELECT coalesce(t.name, f.name), coalesce(t.hardware, f.hardware), "
            "coalesce(t.software, f.software), coalesce(t.battery, f.battery), "
            "coalesce(t.running_time_s, f.running_time_s), coalesce(t.pilot, f.pilot), "
            "coalesce(t.class, f.class), coalesce(t.registration, f.registration) "
            "FROM loggers t, loggers f WHERE t.id = ?2 AND f.id = ?1) WHERE id = ?2",
            from, into);
    // The engine's names and tank, and its limits, go as one setting each: those of `into` when
    // it has any.
    runPair(db,
            "UPDATE logger_engine SET logger = ?2 WHERE logger = ?1 AND NOT EXISTS "
            "(SELECT 1 FROM logger_engine o WHERE o.logger = ?2)",
            from, into);
    runOne(db, "DELETE FROM logger_engine WHERE logger = ?1", from);
    runPair(db,
            "UPDATE engine_limits SET logger = ?2 WHERE logger = ?1 AND NOT EXISTS "
            "(SELECT 1 FROM engine_limits WHERE logger = ?2)",
            from, into);
    runOne(db, "DELETE FROM engine_limits WHERE logger = ?1", from);
}

// Maintenance items join by name: an item that `into` has too keeps the history of both under
// the item of `into`.
void mergeMaintenance(Database& db, std::int64_t from, std::int64_t into) {
    runPair(db,
            "UPDATE maintenance_done SET item = (SELECT t.id FROM maintenance_items t, "
            "maintenance_items f WHERE f.id = maintenance_done.item AND t.logger = ?2 AND "
            "t.name = f.name) WHERE item IN (SELECT f.id FROM maintenance_items f, "
            "maintenance_items t WHERE f.logger = ?1 AND t.logger = ?2 AND t.name = f.name)",
            from, into);
    runPair(db,
            "UPDATE maintenance_items SET logger = ?2 WHERE logger = ?1 AND NOT EXISTS "
            "(SELECT 1 FROM maintenance_items o WHERE o.logger = ?2 AND "
            "o.name = maintenance_items.name)",
            from, into);
    runOne(db, "DELETE FROM maintenance_items WHERE logger = ?1", from);
}

// The flight of logger `logger` whose span holds `time`, or nothing.
std::optional<std::string> flightHolding(Database& db, std::int64_t logger, std::int64_t time) {
    Statement query(db, "SELECT flight_key FROM flights WHERE logger = ? AND start_time <= ? AND "
                        "end_time >= ? ORDER BY start_time LIMIT 1");
    query.bind(1, logger).bind(2, time).bind(3, time);
    if (!query.step()) return std::nullopt;
    return query.text(0);
}

// The notes of `oldDevice` become notes of logger `logger` (device `device`): each under the key
// of the flight that now holds it, else under the new device's key of its own time. A note whose
// new key another note has is kept under its old key, with the new device, so that none is lost
// (kvbook notes --orphaned lists it when its flight shows the other one).
void rekeyNotes(Database& db, const std::string& oldDevice, std::int64_t logger,
                const std::string& device) {
    std::vector<Note> moving;
    for (Note& note : loadNotes(db))
        if (note.device == oldDevice) moving.push_back(std::move(note));
    for (const Note& note : moving) {
        const std::string key =
            flightHolding(db, logger, note.time).value_or(flightKey(device, note.time));
        Statement move(db, "UPDATE notes SET key = ?1, device = ?2 WHERE key = ?3 AND NOT EXISTS "
                           "(SELECT 1 FROM notes o WHERE o.key = ?1)");
        move.bind(1, std::string_view(key))
            .bind(2, std::string_view(device))
            .bind(3, std::string_view(note.key))
            .run();
        Statement keep(db, "UPDATE notes SET device = ? WHERE key = ?");
        keep.bind(1, std::string_view(device)).bind(2, std::string_view(note.key)).run();
    }
}

} // namespace

void mergeLoggers(Database& db, std::int64_t from, std::int64_t into) {
    // Both loggers' writers wait, so that no import adds records to either meanwhile (a server's
    // record writer relies on that); taken in one order, so that two merges never wait on each
    // other.
    db.lockLogger(std::min(from, into));
    db.lockLogger(std::max(from, into));
    const std::string fromDevice = deviceOf(db, from);
    const std::string intoDevice = deviceOf(db, into);
    runPair(db,
            "INSERT INTO records (logger, time, bytes) SELECT ?2, time, bytes FROM records "
            "WHERE logger = ?1 ON CONFLICT DO NOTHING",
            from, into);
    runOne(db, "DELETE FROM records WHERE logger = ?1", from);
    runPair(db, "UPDATE downloads SET logger = ?2 WHERE logger = ?1", from, into);
    mergeSettings(db, from, into);
    mergeMaintenance(db, from, into);
    // Readings and exceedances are what happened: kept, those of `into` where both have one.
    // Each row that `into` does not hold by the table's key.
    for (const auto& [table, key] :
         {std::pair{"meter_readings", "o.time = meter_readings.time"},
          std::pair{"exceedances", "o.parameter = exceedances.parameter AND o.above = "
                                   "exceedances.above AND o.start = exceedances.start"}}) {
        runPair(db,
                ("UPDATE " + std::string(table) +
                 " SET logger = ?2 WHERE logger = ?1 AND NOT "
                 "EXISTS (SELECT 1 FROM " +
                 table + " o WHERE o.logger = ?2 AND " + key + ")")
                    .c_str(),
                from, into);
        runOne(db, "DELETE FROM " + std::string(table) + " WHERE logger = ?1", from);
    }
    runOne(db, "DELETE FROM flight_engine WHERE logger = ?1", from);
    runOne(db, "DELETE FROM flights WHERE logger = ?1", from);
    runOne(db, "DELETE FROM loggers WHERE id = ?1", from);
    recomputeLoggerFlights(db, into);
    rekeyNotes(db, fromDevice, into, intoDevice);
}

void renameLogger(Database& db, std::int64_t logger, const std::string& device) {
    db.lockLogger(logger);
    const std::string old = deviceOf(db, logger);
    Statement rename(db, "UPDATE loggers SET device_id = ? WHERE id = ?");
    rename.bind(1, std::string_view(device)).bind(2, logger).run();
    recomputeLoggerFlights(db, logger);
    rekeyNotes(db, old, logger, device);
}

bool holdsAnyRecord(Database& db, std::int64_t logger, std::span<const std::uint8_t> image,
                    std::span<const std::size_t> offsets) {
    Statement query(db, "SELECT 1 FROM records WHERE logger = ? AND time = ? AND bytes = ?");
    query.bind(1, logger);
    for (const std::size_t at : offsets) {
        const std::span<const std::uint8_t> record = image.subspan(at, records::RECORD_SIZE);
        query.bind(2, std::int64_t{records::recordTime(record.data())}).bind(3, record);
        if (query.step()) return true;
        query.reset();
    }
    return false;
}

} // namespace book
