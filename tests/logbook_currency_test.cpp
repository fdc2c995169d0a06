// SPDX-License-Identifier: GPL-2.0-or-later
// The recency rules on their windows' edges, with the roles, classes and nights that count.
#include <gtest/gtest.h>

#include "logbook/currency.h"

namespace {

using logbook::CurrencyFlight;
using logbook::Role;

std::int64_t day(const char* iso) {
    return *logbook::dayOf(iso);
}

// A flight of one take-off and one full-stop landing by day, an hour long.
CurrencyFlight flight(const char* date, Role role = Role::Pic, std::string cls = "SEP") {
    CurrencyFlight f;
    f.key = std::string("4B:56:02:1F:3A@") + date + "T10:00:00Z";
    f.day = day(date);
    f.aircraftClass = std::move(cls);
    f.role = role;
    f.flying = role != Role::Passenger && role != Role::Instructor;
    f.takeoffs = f.landings = f.full_stop_landings = 1;
    f.flight_time_s = 3600;
    return f;
}

const logbook::Rule& rule(const char* name) {
    return *logbook::findRule(name);
}

TEST(Currency, DatesAndMonths) {
    EXPECT_EQ(logbook::dayText(day("2025-03-01") + 90), "2025-05-30");
    EXPECT_EQ(logbook::dayText(logbook::addMonths(day("2024-08-31"), -6)), "2024-02-29");
    EXPECT_EQ(logbook::dayText(logbook::addMonths(day("2023-03-15"), 24)), "2025-03-15");
    for (const char* bad : {"2025-02-29", "2025-13-01", "2025-1-01", "20250101", "2025-04-31x"})
        EXPECT_FALSE(logbook::dayOf(bad)) << bad;
}

struct Edge {
    const char* asked;
    bool current;
    const char* until; // "" when not current
};

// A take-off on 1 March counts through 30 May, not on 31 May; the rule holds until its third most
// recent take-off leaves the window.
TEST(Currency, PassengerRuleOnItsWindowsEdges) {
    const std::vector<CurrencyFlight> flights = {flight("2025-03-01"), flight("2025-03-10"),
                                                 flight("2025-03-20")};
    for (const Edge& edge :
         {Edge{"2025-03-19", false, ""}, Edge{"2025-03-20", true, "2025-05-30"},
          Edge{"2025-05-30", true, "2025-05-30"}, Edge{"2025-05-31", false, ""}}) {
        SCOPED_TRACE(edge.asked);
        for (const char* name : {"easa-passengers", "faa-passengers"}) {
            const auto states = logbook::evaluate(rule(name), flights, {}, day(edge.asked));
            ASSERT_EQ(states.size(), 1U);
            EXPECT_EQ(states[0].current, edge.current) << name;
            EXPECT_EQ(states[0].currentUntil ? logbook::dayText(*states[0].currentUntil) : "",
                      edge.until);
        }
    }
    const auto lapsed = logbook::evaluate(rule("easa-passengers"), flights, {}, day("2025-05-31"));
    EXPECT_EQ(lapsed[0].missing, (std::vector<std::string>{"2 of 3 take-offs in the last 90 days",
                                                           "2 of 3 landings in the last 90 days"}));
}

TEST(Currency, MonthWindowsAndTheRatingsExpiry) {
    std::vector<CurrencyFlight> flights;
    for (int k = 0; k < 12; ++k)
        flights.push_back(flight("2023-03-15"));
    flights.push_back(flight("2023-04-01", Role::Dual));
    const auto lapl = [&](const char* asked) {
        return logbook::evaluate(rule("lapl-a"), flights, {}, day(asked))[0];
    };
    // Twelve hours as PIC, twelve take-offs and landings on 15 March 2023: current through 15
    // March 2025, not on the 16th.
    EXPECT_TRUE(lapl("2025-03-15").current);
    EXPECT_EQ(logbook::dayText(*lapl("2025-03-15").currentUntil), "2025-03-15");
    EXPECT_FALSE(lapl("2025-03-16").current);

    const auto sep = [&](std::optional<std::int64_t> expiry) {
        return logbook::evaluate(rule("sep-revalidation"), flights, {false, expiry},
                                 day("2023-06-01"))[0];
    };
    EXPECT_FALSE(sep(std::nullopt).applicable);
    EXPECT_TRUE(sep(day("2023-12-31")).current);
    EXPECT_EQ(logbook::dayText(*sep(day("2023-12-31")).currentUntil), "2023-12-31");
    // An expiry more than 12 months after the flights: none of them counts.
    EXPECT_FALSE(sep(day("2024-04-02")).current);
}

TEST(Currency, RolesClassesNightsAndConfirmations) {
    std::vector<CurrencyFlight> flights = {flight("2025-06-01"), flight("2025-06-02", Role::Dual),
                                           flight("2025-06-03", Role::Passenger),
                                           flight("2025-06-04", Role::Instructor),
                                           flight("2025-06-05", Role::Pic, "MEP")};
    flights[1].confirmed = true;
    const auto easa = logbook::evaluate(rule("easa-passengers"), flights, {}, day("2025-06-10"));
    ASSERT_EQ(easa.size(), 2U); // one line per class flown
    EXPECT_EQ(easa[0].aircraftClass, "MEP");
    EXPECT_EQ(easa[1].aircraftClass, "SEP");
    // SEP: pic and dual count; the passenger and the instructor not flying do not.
    EXPECT_EQ(easa[1].missing[0], "2 of 3 take-offs in the last 90 days");
    EXPECT_EQ(easa[1].unconfirmed, std::vector<std::string>{flights[0].key});

    // Night: three take-offs and landings, one of each at night; an instrument rating waives it.
    std::vector<CurrencyFlight> night = {flight("2025-06-01"), flight("2025-06-02"),
                                         flight("2025-06-03")};
    EXPECT_FALSE(
        logbook::evaluate(rule("easa-night-passengers"), night, {}, day("2025-06-10"))[0].current);
    EXPECT_TRUE(
        logbook::evaluate(rule("easa-night-passengers"), night, {true, {}}, day("2025-06-10"))[0]
            .current);
    night[2].takeoffs_night = night[2].landings_night = 1;
    EXPECT_TRUE(
        logbook::evaluate(rule("easa-night-passengers"), night, {}, day("2025-06-10"))[0].current);
    // FAA night: only currency night counts, and only full stops.
    for (auto& f : night)
        f.takeoffs_currency_night = 1;
    EXPECT_FALSE(
        logbook::evaluate(rule("faa-night-passengers"), night, {}, day("2025-06-10"))[0].current);
    for (auto& f : night)
        f.full_stop_landings_currency_night = 1;
    EXPECT_TRUE(
        logbook::evaluate(rule("faa-night-passengers"), night, {}, day("2025-06-10"))[0].current);
    // A tailwheel aeroplane: touch-and-goes do not count under the FAA rule, and get their own
    // line.
    for (auto& f : night) {
        f.tailwheel = true;
        f.landings = 2;
        f.full_stop_landings = 0;
    }
    const auto faa = logbook::evaluate(rule("faa-passengers"), night, {}, day("2025-06-10"));
    ASSERT_EQ(faa.size(), 1U);
    EXPECT_EQ(faa[0].aircraftClass, "SEP, tailwheel");
    EXPECT_FALSE(faa[0].current);
    EXPECT_TRUE(
        logbook::evaluate(rule("easa-passengers"), night, {}, day("2025-06-10"))[0].current);
}

} // namespace
