// SPDX-License-Identifier: GPL-2.0-or-later
// Local days for the engine's and maintenance's commands.
#include "book/calendar.h"

#include <cstdio>

#include "platform/platform.h"
#include "records/time.h"

namespace book {

// Takes the year, month and day of records::toLocalTime, so the day is the one in the computer's
// zone.
logbook::Date localDate(std::int64_t epoch) {
    const records::LocalTime local = records::toLocalTime(static_cast<std::uint64_t>(epoch));
    return {local.year, local.month, local.day};
}

std::string dateText(const logbook::Date& date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

// Reads the day's text back through parseWhen as a local day; a text it cannot read gives 0.
std::int64_t dayStart(const logbook::Date& date) {
    return records::parseWhen(dateText(date), false).seconds.value_or(0);
}

logbook::Date today() {
    return localDate(platform::currentTime());
}

std::optional<std::int64_t> readDay(const std::string& text, bool endOfDay, std::string& error) {
    const records::ParsedTime parsed = records::parseWhen(text, false);
    if (!parsed.seconds) {
        error = parsed.error;
        return std::nullopt;
    }
    // Only a bare "YYYY-MM-DD" (ten characters) with endOfDay moves to the day's last second; a
    // full time, or a day wanted at its start, stays as read.
    if (text.size() != 10 || !endOfDay) return parsed.seconds;
    const logbook::Date date = localDate(*parsed.seconds);
    // The next day: when endOfMonthAfter(date, 0) is this very day, it is the month's last, so the
    // 1st of the next month follows (December rolls to January of the next year). For example,
    // 2025-06-30 gives 2025-07-01.
    const logbook::Date next =
        logbook::endOfMonthAfter(date, 0).day == date.day
            ? logbook::Date{date.month == 12 ? date.year + 1 : date.year, date.month % 12 + 1, 1}
            : logbook::Date{date.year, date.month, date.day + 1};
    // One second before the next day starts: this day's last second, whatever the day's length.
    return dayStart(next) - 1;
}

} // namespace book
