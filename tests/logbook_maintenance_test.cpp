// SPDX-License-Identifier: GPL-2.0-or-later
// Maintenance reminders: engine hours from meter readings with older runs arriving later, and
// items falling due by hours, by months at the end of a month, or by kilometres.
#include <gtest/gtest.h>

#include <vector>

#include "logbook/maintenance.h"

namespace {

using logbook::Date;
using logbook::DueState;
using logbook::EngineRun;
using logbook::MeterAnchor;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kJan1 = 1735689600; // 2025-01-01 00:00 UTC

std::int64_t day(int n) {
    return kJan1 + n * kDay;
}

TEST(LogbookMaintenance, EngineHoursFromAnchors) {
    const std::vector<MeterAnchor> anchor = {{day(10), 500.0}};
    // An hour on day 5 (before the reading), two on day 12 and one on day 20.
    const std::vector<EngineRun> runs = {
        {day(5), 3600, 100}, {day(12), 7200, 200}, {day(20), 3600, 100}};
    struct Case {
        const char* name;
        std::vector<MeterAnchor> anchors;
        std::vector<EngineRun> runs;
        std::int64_t at;
        double hours;
    };
    const std::vector<Case> cases = {
        {"after the reading", anchor, runs, day(30), 503.0},
        {"between runs", anchor, runs, day(15), 502.0},
        // The day-5 run came from a download imported after the reading: it is older than the
        // reading, so the hours after it stay as they were.
        {"older download later", anchor, {runs[1], runs[2]}, day(30), 503.0},
        {"before the reading", anchor, runs, day(1), 499.0},
        {"no reading", {}, runs, day(30), 4.0},
        {"a later reading wins", {anchor[0], {day(25), 510.0}}, runs, day(30), 510.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(logbook::engineHoursAt(c.anchors, c.runs, c.at), c.hours);
    }
    EXPECT_DOUBLE_EQ(logbook::kilometresAt(runs, day(15)), 300.0);
}

TEST(LogbookMaintenance, MonthsEndAtTheEndOfAMonth) {
    EXPECT_EQ(logbook::endOfMonthAfter({2025, 3, 10}, 12), (Date{2026, 3, 31}));
    EXPECT_EQ(logbook::endOfMonthAfter({2025, 11, 30}, 3), (Date{2026, 2, 28}));
    EXPECT_EQ(logbook::endOfMonthAfter({2023, 8, 1}, 6), (Date{2024, 2, 29}));
    EXPECT_EQ(logbook::dayNumber({1970, 1, 1}), 0);
    EXPECT_EQ(logbook::dayNumber({2025, 1, 1}), kJan1 / kDay);
}

struct DueCase {
    const char* name;
    logbook::MaintenanceItem item;
    Date today;
    std::vector<EngineRun> runs; // from the done day on
    DueState state;
    logbook::Measure first;
    double remaining;
};

TEST(LogbookMaintenance, DueAtWhicheverComesFirst) {
    // Done on 2025-01-10 at 100 h; an oil change every 50 h or 12 months, warned 5 h or 30 days.
    const logbook::Done done{{2025, 1, 10}, day(10), 100.0};
    logbook::MaintenanceItem oil;
    oil.everyHours = 50;
    oil.everyMonths = 12;
    oil.warnHours = 5;
    oil.warnDays = 30;
    logbook::MaintenanceItem annual;
    annual.everyMonths = 12;
    annual.warnDays = 30;
    logbook::MaintenanceItem tyres;
    tyres.everyKm = 1000;
    tyres.warnKm = 100;
    const auto hours = [](int n, int h) { return EngineRun{day(n), h * 3600, 150.0 * h}; };
    using logbook::Measure;
    const std::vector<DueCase> cases = {
        {"ok", oil, {2025, 3, 1}, {hours(20, 10)}, DueState::Ok, Measure::Hours, 40},
        {"soon by hours", oil, {2025, 3, 1}, {hours(20, 46)}, DueState::Soon, Measure::Hours, 4},
        // 50 h flown by March: due by hours long before the months.
        {"due by hours first",
         oil,
         {2025, 3, 1},
         {hours(20, 50)},
         DueState::Due,
         Measure::Hours,
         0},
        {"overdue: flown on",
         oil,
         {2025, 3, 1},
         {hours(20, 50), hours(40, 1)},
         DueState::Overdue,
         Measure::Hours,
         -1},
        // Hardly flown: the months come first, due through the last day of January 2026.
        {"not yet soon", oil, {2025, 12, 15}, {hours(20, 10)}, DueState::Ok, Measure::Months, 47},
        {"soon by months", oil, {2026, 1, 2}, {hours(20, 10)}, DueState::Soon, Measure::Months, 29},
        {"due by months first",
         oil,
         {2026, 1, 31},
         {hours(20, 10)},
         DueState::Due,
         Measure::Months,
         0},
        {"last day of the month", annual, {2026, 1, 31}, {}, DueState::Due, Measure::Months, 0},
        {"the day after", annual, {2026, 2, 1}, {}, DueState::Overdue, Measure::Months, -1},
        {"soon by km", tyres, {2025, 3, 1}, {hours(20, 6)}, DueState::Soon, Measure::Km, 100},
        {"due by km", tyres, {2025, 3, 1}, {hours(20, 7)}, DueState::Due, Measure::Km, -50},
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MeterAnchor> anchors = {{day(10), 100.0}};
        const logbook::Now now{c.today, (logbook::dayNumber(c.today) + 1) * kDay};
        const logbook::DueStatus status = logbook::dueStatus(c.item, done, now, anchors, c.runs);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.first.measure, c.first);
        EXPECT_DOUBLE_EQ(status.first.remaining, c.remaining);
    }
}

} // namespace
