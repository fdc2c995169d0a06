// SPDX-License-Identifier: GPL-2.0-or-later
// The currency section at the top of the logbook report: each rule in use, its state in words
// and in a colour (never the colour alone).
#pragma once

#include <string>

#include "book/currencybook.h"

namespace book {

// The stylesheet the section adds to the report's.
extern const char* const kCurrencyStyle;

// Appends the section for `report` to `out`. Until rules are chosen, it says so and marks no
// rule as not current.
void appendCurrency(std::string& out, const CurrencyReport& report);

} // namespace book
