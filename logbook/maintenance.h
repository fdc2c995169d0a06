// SPDX-License-Identifier: GPL-2.0-or-later
// Maintenance reminders: engine hours from the owner's meter readings and the engine runs, and
// when an item falls due by hours, by calendar months (ending at the end of a month) or by
// kilometres, whichever comes first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace logbook {

// A day of the civil calendar.
struct Date {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
    friend bool operator==(const Date&, const Date&) = default;
};

// Days since 1970-01-01 of `date` (proleptic Gregorian calendar).
std::int64_t dayNumber(const Date& date);
// The last day of the month `months` after the month of `date`.
Date endOfMonthAfter(const Date& date, int months);

// The engine meter read `hours` at `time` (seconds since 1970 UTC).
struct MeterAnchor {
    std::int64_t time = 0;
    double hours = 0;
};

// One engine run (a flight, a ground run or a drive): its start, its engine time and distance.
struct EngineRun {
    std::int64_t start = 0;
    std::int64_t engine_s = 0;
    double distance_km = 0;
};

// The meter's hours at `time`: the latest anchor at or before it plus the engine time of the
// runs that start from the anchor up to `time`; before the first anchor, that anchor less the
// runs from `time` to it (never below 0); with no anchor, every run before `time`. So runs of an
// older download, imported after a reading, fall before that reading and change nothing after it.
double engineHoursAt(std::span<const MeterAnchor> anchors, std::span<const EngineRun> runs,
                     std::int64_t time);
// The kilometres of the runs that start before `time`.
double kilometresAt(std::span<const EngineRun> runs, std::int64_t time);

// A maintenance item: due every so many hours, months or kilometres (at least one), with a
// margin before each in which it is "soon".
struct MaintenanceItem {
    std::optional<double> everyHours;
    std::optional<int> everyMonths;
    std::optional<double> everyKm;
    std::optional<double> warnHours;
    std::optional<int> warnDays;
    std::optional<double> warnKm;
};

// When the item was last done: the day, the moment that ends it, and the meter's hours then.
struct Done {
    Date date;
    std::int64_t time = 0;
    double hours = 0;
};

enum class DueState { Ok, Soon, Due, Overdue };
// "ok", "soon", "due", "overdue".
std::string_view dueStateName(DueState state);

enum class Measure { Hours, Months, Km };

// How one measure of an item stands.
struct DueMeasure {
    Measure measure = Measure::Hours;
    DueState state = DueState::Ok;
    double remaining = 0;    // hours, days or km left; below 0 when past
    double dueAt = 0;        // the hours or km at which it falls due (Months: unused)
    std::optional<Date> due; // Months: the last day of the due month
};

struct DueStatus {
    DueState state = DueState::Ok;
    std::vector<DueMeasure> measures; // Hours, Months, Km, as set
    DueMeasure first;                 // the measure that decides the state
};

// Where things stand at `now`, on the day `today`.
struct Now {
    Date today;
    std::int64_t time = 0;
};

// The item's state. Hours and kilometres: `soon` within the warn margin, `due` once reached, and
// `overdue` when an engine run started after it was reached. Months: `soon` within the warn days
// before the due month's last day, `due` on that day, `overdue` from the day after it. The state is
// the worst measure's; of equal states, the one with the least share of its interval left.
DueStatus dueStatus(const MaintenanceItem& item, const Done& done, const Now& now,
                    std::span<const MeterAnchor> anchors, std::span<const EngineRun> runs);

} // namespace logbook
