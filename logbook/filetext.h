// SPDX-License-Identifier: GPL-2.0-or-later
// The texts that the logbook files share: CSV rows (RFC 4180), durations as decimal hours and as
// hours and minutes, and dates and clock times in UTC or the computer's zone. Locale-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace logbook {

// Appends one CSV row, each field quoted when it holds a comma, a quote or a line break, ended by
// CR LF.
void appendCsvRow(std::string& out, const std::vector<std::string>& fields);

// A duration as decimal hours to two places, from its whole minutes: 3900 s is "1.08". Empty for
// zero when `blankZero`.
std::string decimalHours(std::int64_t seconds, bool blankZero = false);

// A duration as hours and minutes: 3900 s is "1:05". Empty for zero when `blankZero`.
std::string hoursMinutesText(std::int64_t seconds, bool blankZero = false);

// A count, empty for zero when `blankZero`.
std::string countText(std::int64_t count, bool blankZero = false);

// A meter reading in hours to two places ("1234.57"), or empty.
std::string meterText(const std::optional<double>& hours);

// "YYYY-MM-DD" and "HH:MM" of a time in UTC (`utc`) or in the computer's zone; empty when the time
// is missing.
std::string dateText(const std::optional<std::int64_t>& epoch, bool utc);
std::string clockText(const std::optional<std::int64_t>& epoch, bool utc);

} // namespace logbook
