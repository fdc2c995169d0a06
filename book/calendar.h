// SPDX-License-Identifier: GPL-2.0-or-later
// The days that limits, meter readings and maintenance are written with: read from the command
// line and shown in the computer's zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "logbook/maintenance.h"

namespace book {

// The local day of `epoch`.
logbook::Date localDate(std::int64_t epoch);
// "2025-06-14".
std::string dateText(const logbook::Date& date);
// The first second of the local day `date`, since 1970 UTC.
std::int64_t dayStart(const logbook::Date& date);
// Today, by the computer's clock and zone.
logbook::Date today();

// Reads a DATE option: "YYYY-MM-DD" (a local day) or a time as WHEN reads it. Gives the moment, or
// nothing and `error` set. `endOfDay`: a day alone means its last second (a reading taken after
// the day's flying); else its first.
std::optional<std::int64_t> readDay(const std::string& text, bool endOfDay, std::string& error);

} // namespace book
