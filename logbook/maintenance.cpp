// SPDX-License-Identifier: GPL-2.0-or-later
// Engine hours from meter readings, and the due states of maintenance items.
#include "logbook/maintenance.h"

#include <algorithm>

namespace logbook {

namespace {

// 2000 is a leap year; 1900 is not.
bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, because it indexes the table directly. For example, 2024 and 2 give 29.
int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Hours and kilometres: reached at `dueAt`; overdue when a run started at or past it.
template <class At>
DueMeasure byAmount(Measure measure, double every, const std::optional<double>& warn, double since,
                    double current, const Done& done, std::span<const EngineRun> runs, At at) {
    // Remaining is since + every − current. Done at 100 h, every 50 h, now at 140 h gives 10
    // remaining with dueAt 150. At zero or below it is Due. It becomes Overdue if any run started
    // after the done time with the measure already at or past dueAt, meaning the engine was run
    // again once due.
    DueMeasure result{measure, DueState::Ok, since + every - current, since + every, std::nullopt};
    if (result.remaining <= 0) {
        result.state = DueState::Due;
        for (const EngineRun& run : runs)
            if (run.start >= done.time && at(run.start) >= result.dueAt)
                result.state = DueState::Overdue;
    } else if (warn && result.remaining <= *warn) {
        result.state = DueState::Soon;
    }
    return result;
}

// The due date is the last day of the month `every` months after the done month, so done on 15 Mar
// 2024 every 12 gives 31 Mar 2025. Remaining is in days: on the due day itself it is Due, and
// after it Overdue. dueAt is unused here.
DueMeasure byMonths(int every, const std::optional<int>& warnDays, const Done& done,
                    const Date& today) {
    const Date due = endOfMonthAfter(done.date, every);
    DueMeasure result{Measure::Months, DueState::Ok,
                      static_cast<double>(dayNumber(due) - dayNumber(today)), 0, due};
    if (result.remaining < 0) {
        result.state = DueState::Overdue;
    } else if (result.remaining == 0) {
        result.state = DueState::Due;
    } else if (warnDays && result.remaining <= *warnDays) {
        result.state = DueState::Soon;
    }
    return result;
}

// Remaining as a fraction of the interval, so that hours, months and kilometres can be compared.
// Months are turned into days at 365.25/12. Each case dereferences its interval, which is set
// whenever dueStatus built that measure.
double share(const DueMeasure& measure, const MaintenanceItem& item) {
    switch (measure.measure) {
    case Measure::Hours:
        return measure.remaining / *item.everyHours;
    case Measure::Months:
        return measure.remaining / (30.4375 * *item.everyMonths);
    case Measure::Km:
        return measure.remaining / *item.everyKm;
    }
    return 0;
}

} // namespace

// Days since 1970-01-01, negative before it. Tracing 1970-01-01: year 1969, era 4, yearOfEra 369,
// dayOfYear 306, dayOfEra 135080, and 4·146097 + 135080 − 719468 = 0.
std::int64_t dayNumber(const Date& date) {
    // Howard Hinnant's days_from_civil.
    const int year = date.month <= 2 ? date.year - 1 : date.year;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146097 + dayOfEra - 719468;
}

// The index counts months from year 0. 2024-11 plus 3 gives 24301, which is year 2025, month 2,
// day 28.
Date endOfMonthAfter(const Date& date, int months) {
    const int index = date.year * 12 + (date.month - 1) + months;
    const int year = index / 12;
    const int month = index % 12 + 1;
    return {year, month, daysInMonth(year, month)};
}

// Runs are counted whole by their start time. With an anchor at or before `time`, the result is
// that reading plus the runs since it. With only later anchors, the earliest reading minus the
// runs up to it, floored at zero (100 h minus 2 h of runs gives 98). With no anchors, the sum of
// all runs started before `time`.
double engineHoursAt(std::span<const MeterAnchor> anchors, std::span<const EngineRun> runs,
                     std::int64_t time) {
    const auto between = [&runs](std::int64_t from, std::int64_t to) {
        std::int64_t seconds = 0;
        for (const EngineRun& run : runs)
            if (run.start >= from && run.start < to) seconds += run.engine_s;
        return static_cast<double>(seconds) / 3600.0;
    };
    const MeterAnchor* latest = nullptr;
    const MeterAnchor* earliest = nullptr;
    for (const MeterAnchor& anchor : anchors) {
        if (anchor.time <= time && (!latest || anchor.time > latest->time)) latest = &anchor;
        if (!earliest || anchor.time < earliest->time) earliest = &anchor;
    }
    if (latest) return latest->hours + between(latest->time, time);
    if (earliest) return std::max(0.0, earliest->hours - between(time, earliest->time));
    return between(INT64_MIN, time);
}

// There are no anchors for distance: it is always the total of runs started strictly before
// `time`.
double kilometresAt(std::span<const EngineRun> runs, std::int64_t time) {
    double km = 0;
    for (const EngineRun& run : runs)
        if (run.start < time) km += run.distance_km;
    return km;
}

std::string_view dueStateName(DueState state) {
    switch (state) {
    case DueState::Ok:
        return "ok";
    case DueState::Soon:
        return "soon";
    case DueState::Due:
        return "due";
    case DueState::Overdue:
        return "overdue";
    }
    return "ok";
}

// Measures are added in the order hours, months, kilometres. The hours measure starts from the
// recorded done.hours, while kilometres start from the distance summed up to done.time. `first` is
// the measure with the greatest state as compared by `>`, and a tie goes to the smallest share of
// its interval left. With no interval set, no measure is added and `first` keeps its default.
DueStatus dueStatus(const MaintenanceItem& item, const Done& done, const Now& now,
                    std::span<const MeterAnchor> anchors, std::span<const EngineRun> runs) {
    DueStatus status;
    if (item.everyHours) {
        const auto hours = [&](std::int64_t t) { return engineHoursAt(anchors, runs, t); };
        status.measures.push_back(byAmount(Measure::Hours, *item.everyHours, item.warnHours,
                                           done.hours, hours(now.time), done, runs, hours));
    }
    if (item.everyMonths)
        status.measures.push_back(byMonths(*item.everyMonths, item.warnDays, done, now.today));
    if (item.everyKm) {
        const auto km = [&](std::int64_t t) { return kilometresAt(runs, t); };
        status.measures.push_back(byAmount(Measure::Km, *item.everyKm, item.warnKm, km(done.time),
                                           km(now.time), done, runs, km));
    }
    for (const DueMeasure& measure : status.measures)
        if (&measure == &status.measures.front() || measure.state > status.first.state ||
            (measure.state == status.first.state &&
             share(measure, item) < share(status.first, item)))
            status.first = measure;
    status.state = status.first.state;
    return status;
}

} // namespace logbook
