// SPDX-License-Identifier: GPL-2.0-or-later
// The recency rules and their evaluation over windows of whole days.
#include "logbook/currency.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>

namespace logbook {

namespace {

// clang-format off
const std::vector<Rule> kRules = {
    {"easa-passengers",
     "FCL.060(b)(1): in the preceding 90 days, 3 take-offs, approaches and landings as pilot "
     "flying in an aircraft of the same type or class",
     Window::Days, PASSENGER_WINDOW_DAYS, true, false,
     {{Counted::Takeoffs, PASSENGER_EVENTS}, {Counted::Landings, PASSENGER_EVENTS}}},
    {"easa-night-passengers",
     "FCL.060(b)(2): as above, and at least 1 of them at night (civil night), unless the pilot "
     "holds an instrument rating",
     Window::Days, PASSENGER_WINDOW_DAYS, true, false,
     {{Counted::Takeoffs, PASSENGER_EVENTS}, {Counted::Landings, PASSENGER_EVENTS},
      {Counted::NightTakeoffs, 1, true}, {Counted::NightLandings, 1, true}}},
    {"faa-passengers",
     "14 CFR 61.57(a): in the preceding 90 days, 3 take-offs and 3 landings as sole manipulator "
     "of the controls, same category and class; full-stop landings in a tailwheel aeroplane",
     Window::Days, PASSENGER_WINDOW_DAYS, true, false,
     {{Counted::Takeoffs, PASSENGER_EVENTS}, {Counted::TailwheelFullStops, PASSENGER_EVENTS}}},
    {"faa-night-passengers",
     "14 CFR 61.57(b): in the preceding 90 days, 3 take-offs and 3 full-stop landings during "
     "currency night",
     Window::Days, PASSENGER_WINDOW_DAYS, true, false,
     {{Counted::CurrencyNightTakeoffs, PASSENGER_EVENTS},
      {Counted::CurrencyNightFullStops, PASSENGER_EVENTS}}},
    {"lapl-a",
     "FCL.140.A(a): in the last 24 months, 12 h flight time as PIC including 12 take-offs and 12 "
     "landings, and 1 h of training flight time with an instructor",
     Window::Months, LAPL_WINDOW_MONTHS, false, true,
     {{Counted::PicTime_s, 12 * HOUR_S}, {Counted::Takeoffs, LAPL_EVENTS},
      {Counted::Landings, LAPL_EVENTS}, {Counted::InstructorTime_s, HOUR_S}}},
    {"sep-revalidation",
     "FCL.740.A(b)(1): within the 12 months before the rating's expiry, 12 h flight time "
     "including 6 h as PIC, 12 take-offs and 12 landings, and 1 h with an instructor",
     Window::MonthsBeforeSepExpiry, SEP_WINDOW_MONTHS, false, false,
     {{Counted::FlightTime_s, 12 * HOUR_S}, {Counted::PicTime_s, 6 * HOUR_S},
      {Counted::Takeoffs, SEP_EVENTS}, {Counted::Landings, SEP_EVENTS},
      {Counted::InstructorTime_s, HOUR_S}}},
};
// clang-format on

constexpr std::array<const char*, 5> kRoles = {"pic", "dual", "solo", "instructor", "passenger"};

// Solo and instructor flights count as PIC time and events; dual and passenger flights do not.
bool asPic(Role role) {
    return role == Role::Pic || role == Role::Solo || role == Role::Instructor;
}

// What `flight` adds to `counted` under `rule`.
std::int64_t amount(const Rule& rule, Counted counted, const CurrencyFlight& flight) {
    // Passengers never log events, and neither does a flight without flying set. A rule with
    // eventsAsPic also needs a PIC role. Times below do not depend on this flag.
    const bool events = flight.role != Role::Passenger && flight.flying &&
                        (!rule.eventsAsPic || asPic(flight.role));
    switch (counted) {
    case Counted::Takeoffs:
        return events ? flight.takeoffs : 0;
    case Counted::Landings:
        return events ? flight.landings : 0;
    case Counted::TailwheelFullStops:
        // A tailwheel flight counts only its full-stop landings: 3 landings with 1 full stop add
        // 1. Any other flight adds all of its landings.
        return events ? (flight.tailwheel ? flight.full_stop_landings : flight.landings) : 0;
    case Counted::NightTakeoffs:
        return events ? flight.takeoffs_night : 0;
    case Counted::NightLandings:
        return events ? flight.landings_night : 0;
    case Counted::CurrencyNightTakeoffs:
        return events ? flight.takeoffs_currency_night : 0;
    case Counted::CurrencyNightFullStops:
        return events ? flight.full_stop_landings_currency_night : 0;
    case Counted::FlightTime_s:
        // Every role but passenger adds its flight time, even when flying is unset.
        return flight.role != Role::Passenger ? flight.flight_time_s : 0;
    case Counted::PicTime_s:
        return asPic(flight.role) ? flight.flight_time_s : 0;
    case Counted::InstructorTime_s:
        // Time with an instructor is the time of dual flights only.
        return flight.role == Role::Dual ? flight.flight_time_s : 0;
    }
    // Reached only for a value that the switch does not list; it adds nothing.
    return 0;
}

// Hours and minutes, with seconds dropped: 5400 gives "1:30 h".
std::string hours(std::int64_t seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld h", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60));
    return buffer;
}

// These kinds are shown as h:mm rather than as counts.
bool isTime(Counted counted) {
    return counted == Counted::FlightTime_s || counted == Counted::PicTime_s ||
           counted == Counted::InstructorTime_s;
}

std::string countedText(Counted counted, std::int64_t value) {
    switch (counted) {
    case Counted::Takeoffs:
        return std::to_string(value) + " take-offs";
    case Counted::Landings:
        return std::to_string(value) + " landings";
    case Counted::TailwheelFullStops:
        return std::to_string(value) + " landings (full-stop in a tailwheel aeroplane)";
    case Counted::NightTakeoffs:
        return std::to_string(value) + " night take-offs";
    case Counted::NightLandings:
        return std::to_string(value) + " night landings";
    case Counted::CurrencyNightTakeoffs:
        return std::to_string(value) + " take-offs from 1 h after sunset to 1 h before sunrise";
    case Counted::CurrencyNightFullStops:
        return std::to_string(value) +
               " full-stop landings from 1 h after sunset to 1 h before sunrise";
    case Counted::FlightTime_s:
        return hours(value) + " flight time";
    case Counted::PicTime_s:
        return hours(value) + " as PIC";
    case Counted::InstructorTime_s:
        return hours(value) + " with an instructor";
    }
    return {};
}

// "2 of 3 take-offs": what was found beside what is needed.
std::string missingText(Counted counted, std::int64_t found, std::int64_t needed) {
    // Found 7200 s of 43200 s PIC time gives "2:00 h of 12:00 h as PIC".
    return (isTime(counted) ? hours(found) : std::to_string(found)) + " of " +
           countedText(counted, needed);
}

std::string windowText(const Rule& rule, const PilotFacts& pilot) {
    switch (rule.window) {
    case Window::Days:
        return "in the last " + std::to_string(rule.length) + " days";
    case Window::Months:
        return "in the last " + std::to_string(rule.length) + " months";
    // Dereferences sepExpiryDay; evaluateClass reaches this only after it has returned early when
    // the expiry is unset.
    case Window::MonthsBeforeSepExpiry:
        return "in the " + std::to_string(rule.length) + " months before the rating's expiry on " +
               dayText(*pilot.sepExpiryDay);
    }
    return {};
}

// The last day an event of day `day` counts in a window that ends at the day asked.
std::int64_t lastCounted(const Rule& rule, std::int64_t day) {
    // The window runs from today - length up to today, inclusive. So with 90 days, an event on day
    // 100 still counts through day 190.
    return rule.window == Window::Days ? day + rule.length : addMonths(day, rule.length);
}

RuleState evaluateClass(const Rule& rule, const std::vector<const CurrencyFlight*>& flights,
                        const PilotFacts& pilot, std::int64_t today) {
    RuleState state;
    state.rule = &rule;
    std::int64_t from = 0;
    std::int64_t to = today;
    // The SEP window runs from the expiry minus length months to the earlier of today and the
    // expiry: an expiry of 2025-06-15 with 12 months starts on 2024-06-15.
    if (rule.window == Window::MonthsBeforeSepExpiry) {
        if (!pilot.sepExpiryDay) {
            // current stays false, so the rule is reported as not applicable rather than lapsed.
            state.applicable = false;
            state.missing.push_back("the rating's expiry is not set (kvbook pilot NAME "
                                    "--sep-expiry DATE)");
            return state;
        }
        to = std::min(today, *pilot.sepExpiryDay);
        from = addMonths(*pilot.sepExpiryDay, -rule.length);
    } else {
        from = rule.window == Window::Days ? today - rule.length : addMonths(today, -rule.length);
    }
    // The flights of the window, the latest first: the day a requirement stops being met is the
    // day its last needed flight leaves the window.
    std::vector<const CurrencyFlight*> inWindow;
    for (const CurrencyFlight* flight : flights)
        if (flight->day >= from && flight->day <= to) inWindow.push_back(flight);
    // stable_sort keeps the input order among flights of the same day.
    std::stable_sort(inWindow.begin(), inWindow.end(),
                     [](const auto* a, const auto* b) { return a->day > b->day; });
    // Any unmet requirement below clears current.
    state.current = true;
    for (const Requirement& requirement : rule.requirements) {
        // A waived requirement is left out entirely: it neither adds a missing line nor limits
        // currentUntil.
        if (requirement.waivedByInstrumentRating && pilot.instrumentRating) continue;
        std::int64_t sum = 0;
        std::optional<std::int64_t> metOn;
        for (const CurrencyFlight* flight : inWindow) {
            const std::int64_t adds = amount(rule, requirement.counted, *flight);
            // The sum runs over every flight in the window, so each unconfirmed flight that adds
            // anything is listed once, even past the flights needed.
            if (adds > 0 && !flight->confirmed &&
                std::find(state.unconfirmed.begin(), state.unconfirmed.end(), flight->key) ==
                    state.unconfirmed.end())
                state.unconfirmed.push_back(flight->key);
            sum += adds;
            // Walking newest first, metOn is the oldest of the newest flights needed. Needing 3
            // landings, with 2 on day 50, 1 on day 40 and 2 on day 30, gives day 40; under 90 days
            // the rule is current until day 130.
            if (!metOn && sum >= requirement.needed) metOn = flight->day;
        }
        if (!metOn) {
            state.current = false;
            state.missing.push_back(missingText(requirement.counted, sum, requirement.needed) +
                                    " " + windowText(rule, pilot));
            continue;
        }
        const std::int64_t until = rule.window == Window::MonthsBeforeSepExpiry
                                       ? *pilot.sepExpiryDay
                                       : lastCounted(rule, *metOn);
        // The requirement that lapses first sets the date.
        state.currentUntil = state.currentUntil ? std::min(*state.currentUntil, until) : until;
    }
    // A rule with any unmet requirement carries no date, even if some requirements were met.
    if (!state.current) state.currentUntil.reset();
    return state;
}

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counting January and February as months 11 and 12 of the previous year puts the leap day at
    // the end of the year. 1970-01-01 gives 0.
    y -= m <= 2 ? 1 : 0;
    // Rounds the era down for negative years, which plain division would round toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// The inverse of daysFromCivil: 0 gives 1970-01-01.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

} // namespace

// Both functions assume that Role's numbering follows the order of kRoles.
const char* roleText(Role role) {
    return kRoles[static_cast<std::size_t>(role)];
}

// Only the exact lowercase names are accepted: "PIC" gives none.
std::optional<Role> roleOf(std::string_view text) {
    for (std::size_t k = 0; k < kRoles.size(); ++k)
        if (text == kRoles[k]) return static_cast<Role>(k);
    return std::nullopt;
}

const std::vector<Rule>& currencyRules() {
    return kRules;
}

const Rule* findRule(std::string_view name) {
    for (const Rule& rule : kRules)
        if (name == rule.name) return &rule;
    return nullptr;
}

// Flights after today are ignored. Per-class rules get one state per group, in the map's sorted
// name order; other rules pool all flights under "".
std::vector<RuleState> evaluate(const Rule& rule, const std::vector<CurrencyFlight>& flights,
                                const PilotFacts& pilot, std::int64_t today) {
    std::map<std::string, std::vector<const CurrencyFlight*>> byClass;
    for (const CurrencyFlight& flight : flights) {
        if (flight.day > today) continue;
        std::string group;
        if (rule.perClass) {
            group = flight.aircraftClass;
            // A tailwheel aeroplane asks for full stops: its own line under the FAA rule.
            const bool asksFullStops = std::any_of(
                rule.requirements.begin(), rule.requirements.end(),
                [](const Requirement& r) { return r.counted == Counted::TailwheelFullStops; });
            // An ASEL tailwheel flight goes in "ASEL, tailwheel", and one with no class in
            // "tailwheel".
            if (flight.tailwheel && asksFullStops)
                group += group.empty() ? "tailwheel" : ", tailwheel";
        }
        byClass[group].push_back(&flight);
    }
    // With no flights at all there is still one state, which lists everything missing.
    if (byClass.empty()) byClass[""];
    std::vector<RuleState> states;
    for (const auto& [group, classFlights] : byClass) {
        states.push_back(evaluateClass(rule, classFlights, pilot, today));
        states.back().aircraftClass = group;
    }
    return states;
}

// The day is clamped to the target month's length: 2024-01-31 plus one month gives 2024-02-29.
std::int64_t addMonths(std::int64_t day, std::int64_t months) {
    const Civil date = civilFromDays(day);
    const std::int64_t total = date.year * 12 + (date.month - 1) + months;
    // Rounds down for negative totals, so month stays within 1 to 12.
    const std::int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
    const auto month = static_cast<unsigned>(total - year * 12 + 1);
    const std::int64_t nextMonth =
        month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, month + 1, 1);
    const std::int64_t lastDay = nextMonth - 1;
    return std::min(daysFromCivil(year, month, date.day), lastDay);
}

// Formats the day as YYYY-MM-DD, with the year padded to four digits.
std::string dayText(std::int64_t day) {
    const Civil date = civilFromDays(day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(date.year),
                  date.month, date.day);
    return buffer;
}

std::optional<std::int64_t> dayOf(std::string_view text) {
    // Only the exact form YYYY-MM-DD passes; each field must be all digits, with no sign or
    // spaces.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    unsigned values[3] = {};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        const char* first = text.data() + starts[k];
        const char* last = first + lengths[k];
        const auto [ptr, ec] = std::from_chars(first, last, values[k]);
        if (ec != std::errc() || ptr != last) return std::nullopt;
    }
    // The month is range-checked here. The day's upper bound is checked below by converting the
    // date and back: 2023-02-30 comes back as 2 March, and 2 differs from 30.
    if (values[1] < 1 || values[1] > 12 || values[2] < 1) return std::nullopt;
    const std::int64_t day = daysFromCivil(values[0], values[1], values[2]);
    if (civilFromDays(day).day != values[2]) return std::nullopt; // 31 April
    return day;
}

} // namespace logbook
