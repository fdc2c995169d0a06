// SPDX-License-Identifier: GPL-2.0-or-later
// What needs the owner's attention, in one look: for kvbook status and the report's top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "book/enginestore.h"
#include "book/upkeep.h"

namespace book {

struct LoggerStatus {
    std::string device;
    std::string name;
    double engineHours = 0;
    EngineSettings settings;
    std::vector<ItemStatus> maintenance;    // soon, due or overdue
    std::vector<ExceedanceRow> exceedances; // of the last 30 days
};

// One of the pilot's states (a currency rule, an expiry date) in words.
struct PilotLine {
    std::string what;
    std::string state;
};

struct StatusReport {
    std::vector<LoggerStatus> loggers;
    std::vector<PilotLine> pilot;
    bool needsAttention = false; // due, overdue, not current, expired
};

// The book's status at `now`.
StatusReport bookStatus(Database& db, std::int64_t now);

// Adds the pilot's currency states and expiry dates to `report`.
void addPilotStates(Database& db, std::int64_t now, StatusReport& report);

} // namespace book
