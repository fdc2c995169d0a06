// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's figures of the book's flights as kvbook engine, status and the report read them:
// kept at import and on a limit change, so that reading them never reads a record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/enginestore.h"
#include "book/logbook.h"

namespace book {

struct EngineRow {
    std::string device;
    std::string key; // flightKey
    std::int64_t logger = 0;
    std::uint32_t start = 0; // the flight's first and last record
    std::uint32_t end = 0;
    std::int64_t engineTime_s = 0;
    std::optional<std::int64_t> rpmMax;
    std::optional<double> rpmMedian;
    std::optional<std::int64_t> t1Max, t2Max, oatMin, oatMax;
    std::int64_t fuelUsed_pct = 0;
    std::optional<logbook::CruiseSnapshot> cruise;
    std::array<std::int64_t, 4> caution_s{}; // in logbook::kParameters' order
    std::int64_t exceedances = 0;
};

// The flights of `filter` with their engine figures, in time order.
std::vector<EngineRow> listEngineRows(Database& db, const FlightFilter& filter);

// Fuel used in litres and per engine hour, from the percentages and the tank; nothing when the
// logger has no tank size (or, per hour, no engine time).
std::optional<double> fuelLitres(const EngineRow& row, const EngineSettings& settings);
std::optional<double> fuelPerHour(double used, std::int64_t engineTime_s);

} // namespace book
