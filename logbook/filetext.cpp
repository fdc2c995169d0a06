// SPDX-License-Identifier: GPL-2.0-or-later
// CSV rows, durations, counts and times for the logbook files.
#include "logbook/filetext.h"

#include <cmath>
#include <cstdio>

#include "records/time.h"

namespace logbook {

namespace {

std::int64_t wholeMinutes(std::int64_t seconds) {
    // Rounds to the nearest minute, half up: 89 s gives 1, 90 s gives 2.
    return (seconds + 30) / 60;
}

records::LocalTime shown(std::int64_t epoch, bool utc) {
    // Negative epochs are clamped to 0 before the unsigned conversion.
    const auto seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(epoch, 0));
    return utc ? records::toUtcTime(seconds) : records::toLocalTime(seconds);
}

} // namespace

void appendCsvRow(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) out += ',';
        const std::string& value = fields[k];
        // Fields without comma, quote, CR or LF are written as they are. The others are quoted
        // with each quote doubled, so a"b becomes "a""b". An empty field list gives just CR LF.
        if (value.find_first_of(",\"\r\n") == std::string::npos) {
            out += value;
            continue;
        }
        out += '"';
        for (const char c : value) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

std::string decimalHours(std::int64_t seconds, bool blankZero) {
    if (seconds == 0 && blankZero) return {};
    // Rounding happens twice, first to minutes, then to hundredths: 60 s is 1 minute, (100 + 30) /
    // 60 = 2, so "0.02". Zero without blankZero gives "0.00".
    const std::int64_t minutes = wholeMinutes(seconds);
    // Hundredths of an hour, rounded half up, from the whole minutes the other columns show.
    const std::int64_t hundredths = (minutes * 100 + 30) / 60;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return buffer;
}

std::string hoursMinutesText(std::int64_t seconds, bool blankZero) {
    if (seconds == 0 && blankZero) return {};
    // Hours do not wrap at 24. 3599 s rounds to 60 minutes and gives "1:00".
    const std::int64_t minutes = wholeMinutes(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return buffer;
}

std::string countText(std::int64_t count, bool blankZero) {
    if (count == 0 && blankZero) return {};
    return std::to_string(count);
}

std::string meterText(const std::optional<double>& hours) {
    // Missing, NaN, infinite or negative readings give an empty text.
    if (!hours || !std::isfinite(*hours) || *hours < 0) return {};
    // llround rounds to the nearest hundredth, so 7.5 becomes 750, shown as "7.50".
    const auto hundredths = static_cast<std::int64_t>(std::llround(*hours * 100.0));
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return buffer;
}

std::string dateText(const std::optional<std::int64_t>& epoch, bool utc) {
    if (!epoch) return {};
    // The `utc` flag picks UTC or the computer's zone for both date and clock.
    const records::LocalTime time = shown(*epoch, utc);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", time.year, time.month, time.day);
    return buffer;
}

std::string clockText(const std::optional<std::int64_t>& epoch, bool utc) {
    if (!epoch) return {};
    const records::LocalTime time = shown(*epoch, utc);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", time.hour, time.minute);
    return buffer;
}

} // namespace logbook
