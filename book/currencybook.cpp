// SPDX-License-Identifier: GPL-2.0-or-later
// The book's side of the currency rules: which flights are the pilot's, and the rules chosen.
#include "book/currencybook.h"

#include <algorithm>
#include <set>

#include "book/sqlvalues.h"
#include "records/time.h"

namespace book {

namespace {

// Copies the columns the currency rules count into one flight. The flight's day is the take-off's
// day when a take-off time is known, else the start's day, both as `clock` shows them. A role that
// roleOf does not recognise counts as pilot in command.
logbook::CurrencyFlight currencyFlight(const FlightRow& row, records::LocalClock& clock) {
    logbook::CurrencyFlight flight;
    flight.key = row.key;
    flight.day = dayNumber(row.takeoff.value_or(row.start), clock);
    flight.aircraftClass = row.aircraftClass;
    flight.tailwheel = row.tailwheel;
    flight.role = logbook::roleOf(row.role()).value_or(logbook::Role::Pic);
    flight.flying = row.flying();
    flight.confirmed = row.confirmed();
    flight.takeoffs = row.takeoffs;
    flight.landings = row.landings;
    flight.full_stop_landings = row.full_stop_landings;
    flight.takeoffs_night = row.takeoffs_night;
    flight.landings_night = row.landings_night;
    flight.takeoffs_currency_night = row.takeoffs_currency_night;
    flight.full_stop_landings_currency_night = row.full_stop_landings_currency_night;
    flight.flight_time_s = row.flight_time_s;
    return flight;
}

// When no pilots row has the name `report.pilot`, the facts and the report keep their defaults. A
// NULL sep_expiry leaves sepExpiryDay as it was.
void readPilot(Database& db, CurrencyReport& report, logbook::PilotFacts& facts) {
    Statement query(db, "SELECT instrument_rating, medical_expiry, licence_expiry, sep_expiry "
                        "FROM pilots WHERE name = ?");
    query.bind(1, std::string_view(report.pilot));
    if (!query.step()) return;
    // Any nonzero value counts as holding the instrument rating.
    facts.instrumentRating = query.integer(0) != 0;
    report.medicalExpiry = optionalText(query, 1);
    report.licenceExpiry = optionalText(query, 2);
    if (const auto sep = optionalText(query, 3)) facts.sepExpiryDay = logbook::dayOf(*sep);
}

} // namespace

// Returns nothing when no row has this name, so callers can tell an unset setting from a stored
// one.
std::optional<std::string> setting(Database& db, const char* name) {
    Statement query(db, "SELECT value FROM settings WHERE name = ?");
    query.bind(1, std::string_view(name));
    if (!query.step()) return std::nullopt;
    return query.text(0);
}

// The upsert keeps one row per name: a second call with the same name replaces the value instead
// of adding a row. ON CONFLICT (name) needs a unique constraint on name to apply.
void setSetting(Database& db, const char* name, const std::string& value) {
    Statement insert(db, "INSERT INTO settings (name, value) VALUES (?, ?) "
                         "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    insert.bind(1, std::string_view(name)).bind(2, std::string_view(value)).run();
}

std::vector<const logbook::Rule*> chosenRules(Database& db) {
    std::vector<const logbook::Rule*> rules;
    const std::optional<std::string> names = setting(db, kCurrencyRulesSetting);
    if (!names) return rules;
    std::set<std::string> chosen;
    // The loop runs while from <= size, so a trailing comma or ",," yields an empty piece, and so
    // does an empty setting. For "faa-passengers,lapl-a" (21 characters), the first pass takes
    // 0..14 and sets from to 15. find then fails, comma becomes 21, the second pass takes
    // "lapl-a", and from becomes 22, which ends the loop.
    for (std::size_t from = 0; from <= names->size();) {
        const std::size_t comma = std::min(names->find(',', from), names->size());
        chosen.insert(names->substr(from, comma - from));
        from = comma + 1;
    }
    // The result follows currencyRules' order, not the setting's order. A rule named twice is
    // listed once, and a name that matches no rule is dropped.
    for (const logbook::Rule& rule : logbook::currencyRules())
        if (chosen.count(rule.name) > 0) rules.push_back(&rule);
    return rules;
}

std::int64_t dayNumber(std::uint32_t epoch, records::LocalClock& clock) {
    // The ISO text's first ten characters are its date, YYYY-MM-DD, in the clock's zone. A date
    // that dayOf cannot read gives day 0.
    return logbook::dayOf(records::isoTime(epoch, clock).substr(0, 10)).value_or(0);
}

std::string currencyOf(Database& db, const std::string& pilot, std::int64_t day, bool utc,
                       CurrencyReport& report) {
    // Every flight is read once, with an empty filter. The same rows serve both to find the pilots
    // the book names and to pick the asked pilot's flights.
    const std::vector<FlightRow> rows = listFlights(db, FlightFilter{});
    std::set<std::string> named;
    for (const FlightRow& row : rows)
        if (!row.pilot().empty()) named.insert(row.pilot());
    if (pilot.empty() && named.size() > 1) {
        std::string list;
        // std::set keeps the names sorted and without duplicates, so the list reads
        // alphabetically, such as "Ann, Bob".
        for (const std::string& name : named)
            list.append(list.empty() ? "" : ", ").append(name);
        return "the flights name several pilots (" + list + "): choose one with --pilot NAME";
    }
    // A pilot that was asked for is used even when no flight names them.
    report.pilot = pilot.empty() ? (named.empty() ? std::string() : *named.begin()) : pilot;
    report.day = day;
    // Flights that name no pilot are the book's one pilot's.
    const bool onlyPilot = named.empty() || (named.size() == 1 && *named.begin() == report.pilot);
    records::LocalClock clock(utc);
    std::vector<logbook::CurrencyFlight> flights;
    // With flights naming only Ann and a request for Bob, onlyPilot is false, so Bob gets no
    // unnamed flight. With no flight naming anyone, the asked pilot gets every flight.
    for (const FlightRow& row : rows)
        if (row.pilot() == report.pilot || (row.pilot().empty() && onlyPilot))
            flights.push_back(currencyFlight(row, clock));
    logbook::PilotFacts facts;
    readPilot(db, report, facts);
    std::vector<const logbook::Rule*> rules = chosenRules(db);
    // With nothing chosen, every rule is evaluated, and `chosen` stays false so the output can say
    // that every rule is shown.
    report.chosen = !rules.empty();
    if (rules.empty())
        for (const logbook::Rule& rule : logbook::currencyRules())
            rules.push_back(&rule);
    for (const logbook::Rule* rule : rules) {
        // A rule can yield several states. They are appended in rule order, and that order is the
        // order of the output.
        std::vector<logbook::RuleState> states = logbook::evaluate(*rule, flights, facts, day);
        report.states.insert(report.states.end(), states.begin(), states.end());
    }
    // An empty text means the report was filled.
    return {};
}

} // namespace book
