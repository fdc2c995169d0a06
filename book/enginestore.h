// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's part of the book: each flight's engine figures, the owner's limits with their
// periods, the exceedances (kept for good), the engine meter's readings, maintenance items with
// their history, and each logger's channel names and tank size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "book/store/database.h"
#include "logbook/engine.h"
#include "logbook/maintenance.h"

namespace book {

// The schema step that adds the engine's tables: new tables only, nothing of the others changes.
//
// flight_engine: one row per flight, keyed like the flight by (logger, its first record), replaced
// whenever the flight is computed again or a limit changes. exceedances: once found, a row stays
// whatever the limits later say (the engine maker's logbook entry); an exceedance found again
// keeps its row and grows only when the records show it longer. engine_limits: a period per row,
// from valid_from up to, not including, valid_to. meter_readings: the engine meter's anchors.
// maintenance_done: every time an item was done; nothing there is overwritten.
extern const char* const kEngineSchema;

// The figures of one flight from its records (time order) and airborne intervals, judged against
// the logger's limits: its flight_engine row is replaced and its exceedances added. Runs inside
// the caller's transaction. Throws StoreError.
void storeFlightEngine(Database& db, std::int64_t logger, std::span<const logbook::Sample> samples,
                       std::span<const logbook::Interval> airborne);
// The engine figures of every kept flight of `logger` from its records again: its limits changed.
void recomputeLoggerEngine(Database& db, std::int64_t logger);

// Doubles through SQLite as their shortest exact text, as the flights do.
void bindReal(Statement& statement, int index, std::optional<double> value);
std::optional<double> readReal(const Statement& statement, int column);

// A logger's settings for engine outputs.
struct EngineSettings {
    std::string t1Name = "T1";
    std::string t2Name = "T2";
    std::optional<double> tankLitres;
};
EngineSettings engineSettings(Database& db, std::int64_t logger);
// The name of `parameter` in outputs: "RPM", the logger's names of T1 and T2, "fuel".
std::string parameterLabel(const EngineSettings& settings, logbook::Parameter parameter);

// The limits of `logger`, every period, oldest first.
std::vector<logbook::Limit> loadLimits(Database& db, std::int64_t logger);

// The engine runs (flights, ground runs, drives) and the meter readings of `logger`.
std::vector<logbook::EngineRun> loadEngineRuns(Database& db, std::int64_t logger);
std::vector<logbook::MeterAnchor> loadMeterReadings(Database& db, std::int64_t logger);

// One exceedance as kept, with the key of the flight that holds it.
struct ExceedanceRow {
    std::int64_t logger = 0;
    std::string device;
    std::string flightKey;
    logbook::Exceedance exceedance;
};
// The exceedances of `logger` (all loggers when none) starting from `since` up to `until`.
std::vector<ExceedanceRow> listExceedances(Database& db, std::optional<std::int64_t> logger,
                                           std::optional<std::int64_t> since,
                                           std::optional<std::int64_t> until);

} // namespace book
