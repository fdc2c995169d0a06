// SPDX-License-Identifier: GPL-2.0-or-later
// The currency rules on the book: the pilot's flights and facts read from it, the rules the pilot
// chose (kept in the settings table), and each rule's state at a day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/logbook.h"
#include "logbook/currency.h"
#include "records/time.h"

namespace book {

// The settings row that holds the rules in use, their names joined by commas.
inline constexpr const char* kCurrencyRulesSetting = "currency_rules";

// A value of the book's settings table, and setting one.
std::optional<std::string> setting(Database& db, const char* name);
void setSetting(Database& db, const char* name, const std::string& value);

// The rules the pilot chose, in the table's order; empty when none was chosen.
std::vector<const logbook::Rule*> chosenRules(Database& db);

struct CurrencyReport {
    std::string pilot;    // empty: the book names no pilot
    std::int64_t day = 0; // the day asked, in the zone in use
    bool chosen = false;  // the rules shown are the pilot's choice, not every rule
    std::optional<std::string> medicalExpiry;
    std::optional<std::string> licenceExpiry;
    std::vector<logbook::RuleState> states;
};

// The state of the rules in use (or every rule) at `day` for `pilot` (empty: the one pilot the
// book names, if any). Returns an empty text, or the reason it cannot answer (several pilots and
// none chosen).
std::string currencyOf(Database& db, const std::string& pilot, std::int64_t day, bool utc,
                       CurrencyReport& report);

// The day of `epoch` shown by `clock`, as a day number.
std::int64_t dayNumber(std::uint32_t epoch, records::LocalClock& clock);

} // namespace book
