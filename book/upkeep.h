// SPDX-License-Identifier: GPL-2.0-or-later
// Where each logger's maintenance stands now: its items with their due states, the engine hours,
// and the words that kvbook maintenance, status and the report show them with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/store/database.h"
#include "logbook/maintenance.h"

namespace book {

struct DoneRow {
    std::string date; // "2025-06-14"
    double hours = 0;
    std::string note;
};

struct ItemStatus {
    std::int64_t id = 0;
    std::int64_t logger = 0;
    std::string device;
    std::string name;
    logbook::MaintenanceItem item;
    std::vector<DoneRow> history; // oldest first; never empty
    logbook::DueStatus status;
};

// Every item of `logger` (of every logger when none) as it stands at `now`.
std::vector<ItemStatus> maintenanceStatus(Database& db, std::optional<std::int64_t> logger,
                                          std::int64_t now);
// The engine hours of `logger` at `time`.
double engineHours(Database& db, std::int64_t logger, std::int64_t time);

// "12.5 h left", "3 days past", "120 km left": what remains of the deciding measure.
std::string remainingText(const logbook::DueMeasure& measure);
// "2026-03-31", "150.0 h", "1200 km": where the deciding measure falls due.
std::string dueText(const logbook::DueMeasure& measure);

} // namespace book
