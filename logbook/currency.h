// SPDX-License-Identifier: GPL-2.0-or-later
// "May I fly passengers?": the recency rules of EASA Part-FCL and 14 CFR 61.57 as a table, and
// their evaluation on a pilot's flights at a day: current or not, until when, what is missing,
// and which counted flights nobody confirmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logbook {

enum class Role { Pic, Dual, Solo, Instructor, Passenger };

// The text of a role as written on the command line and in the book ("pic", "dual"...), and back.
const char* roleText(Role role);
std::optional<Role> roleOf(std::string_view text);

// One flight as the rules read it. Days are whole days since 1970-01-01 in the zone in use.
struct CurrencyFlight {
    std::string key;
    std::int64_t day = 0;
    std::string aircraftClass; // empty: not set (all such flights are one class)
    bool tailwheel = false;
    Role role = Role::Pic;
    bool flying = true;
    bool confirmed = false; // pilot and role given by a note or by hand, not by default
    std::int64_t takeoffs = 0;
    std::int64_t landings = 0;
    std::int64_t full_stop_landings = 0;
    std::int64_t takeoffs_night = 0;
    std::int64_t landings_night = 0;
    std::int64_t takeoffs_currency_night = 0;
    std::int64_t full_stop_landings_currency_night = 0;
    std::int64_t flight_time_s = 0;
};

// What a pilot holds that a rule asks about.
struct PilotFacts {
    bool instrumentRating = false;
    std::optional<std::int64_t> sepExpiryDay; // the class rating's expiry
};

// What one requirement of a rule counts.
enum class Counted {
    Takeoffs,
    Landings,
    TailwheelFullStops, // landings; full-stop ones only in a tailwheel aeroplane
    NightTakeoffs,      // civil night
    NightLandings,
    CurrencyNightTakeoffs,
    CurrencyNightFullStops,
    FlightTime_s,
    PicTime_s,
    InstructorTime_s,
};

struct Requirement {
    Counted counted;
    std::int64_t needed;
    bool waivedByInstrumentRating = false;
};

// The window a rule looks back over from the day it is asked at (that day included): a number of
// days, a number of months, or the months before the class rating's expiry.
enum class Window { Days, Months, MonthsBeforeSepExpiry };

inline constexpr std::int64_t PASSENGER_WINDOW_DAYS = 90;
inline constexpr std::int64_t LAPL_WINDOW_MONTHS = 24;
inline constexpr std::int64_t SEP_WINDOW_MONTHS = 12;
inline constexpr std::int64_t PASSENGER_EVENTS = 3;
inline constexpr std::int64_t LAPL_EVENTS = 12;
inline constexpr std::int64_t SEP_EVENTS = 12;
inline constexpr std::int64_t HOUR_S = 3600;

struct Rule {
    const char* name;
    const char* text;
    Window window;
    std::int64_t length;
    bool perClass;    // counted for each class flown, one line each
    bool eventsAsPic; // take-offs and landings count on flights as PIC only
    std::vector<Requirement> requirements;
};

// The built-in rules, in the order they are shown.
const std::vector<Rule>& currencyRules();
// The rule named `name`, or null.
const Rule* findRule(std::string_view name);

// One line of a rule's state: for one class, or for all flights.
struct RuleState {
    const Rule* rule = nullptr;
    std::string aircraftClass;
    bool applicable = true; // false: a fact it needs is missing (`missing` says which)
    bool current = false;
    std::optional<std::int64_t> currentUntil; // the last day it stays current
    std::vector<std::string> missing;         // "2 of 3 take-offs in the last 90 days"
    std::vector<std::string> unconfirmed;     // keys of counted flights with default pilot/role
};

// The state of `rule` at day `today` on `flights` (the pilot's, of any day). A flight with role
// passenger, or not flying, counts for no take-off or landing.
std::vector<RuleState> evaluate(const Rule& rule, const std::vector<CurrencyFlight>& flights,
                                const PilotFacts& pilot, std::int64_t today);

// Calendar arithmetic on day numbers: the same day `months` later (earlier when negative), the
// last day of a shorter month when the day does not exist there; and the day's ISO text.
std::int64_t addMonths(std::int64_t day, std::int64_t months);
std::string dayText(std::int64_t day);
// The day number of an ISO date "YYYY-MM-DD", or none when it is not one.
std::optional<std::int64_t> dayOf(std::string_view text);

} // namespace logbook
