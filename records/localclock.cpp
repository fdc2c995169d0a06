// SPDX-License-Identifier: GPL-2.0-or-later
// Local time of record times through the C library, with a per-hour reuse of conversions.
#include "records/localclock.h"

#include <ctime>

#include "platform/platform.h"

namespace records {

namespace {

bool sameHour(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

} // namespace

// Converts through platform::localTime into a std::tm, then shifts its fields, since tm_year
// counts from 1900 and tm_mon from 0. A failed conversion returns a default-constructed LocalTime.
LocalTime toLocalTime(std::uint64_t seconds) {
    std::tm converted{};
    if (!platform::localTime(seconds, converted)) return LocalTime{};
    LocalTime local;
    local.year = converted.tm_year + 1900;
    local.month = converted.tm_mon + 1;
    local.day = converted.tm_mday;
    local.hour = converted.tm_hour;
    local.minute = converted.tm_min;
    local.second = converted.tm_sec;
    return local;
}

// Needs no time zone and no C library call. Example: 59 days (5097600 seconds) gives z = 719527,
// era 4, dayOfEra 135139, yearOfEra 370, dayOfYear 0 and monthFromMarch 0, which is 1970-03-01
// 00:00:00.
LocalTime toUtcTime(std::uint64_t seconds) {
    // Days since 1970-01-01 to a civil date (proleptic Gregorian), in eras of 400 years.
    const std::uint64_t days = seconds / 86400;
    const std::uint64_t inDay = seconds % 86400;
    const std::uint64_t z = days + 719468;
    const std::uint64_t era = z / 146097;
    const std::uint64_t dayOfEra = z - era * 146097;
    const std::uint64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    LocalTime utc;
    utc.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    // Months are counted from March, so January and February belong to the following year; the
    // year below adds one for them.
    utc.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    utc.year = static_cast<int>(yearOfEra + era * 400 + (utc.month <= 2 ? 1 : 0));
    utc.hour = static_cast<int>(inDay / 3600);
    utc.minute = static_cast<int>(inDay % 3600 / 60);
    utc.second = static_cast<int>(inDay % 60);
    return utc;
}

LocalTime LocalClock::at(std::uint32_t seconds) {
    if (utc_) return utcAt(seconds);
    // Inside the cached window the date, the hour and the offset are known to hold, so only
    // minutes and seconds are rebuilt; intoHour stays below 3600 because end_ is at most the next
    // full hour.
    if (valid_ && seconds >= base_ && seconds < end_) {
        const std::uint32_t intoHour =
            static_cast<std::uint32_t>(baseTime_.minute * 60 + baseTime_.second) +
            (seconds - base_);
        LocalTime local = baseTime_;
        local.minute = static_cast<int>(intoHour / 60);
        local.second = static_cast<int>(intoHour % 60);
        return local;
    }
    const LocalTime local = toLocalTime(seconds);
    // Cleared first, so a conversion that cannot be cached leaves no earlier window in use.
    valid_ = false;
    // A leap second (60) or a failed conversion breaks the simple arithmetic: no reuse then.
    if (local.day == 0 || local.second > 59 || local.minute > 59) return local;
    // Example: 10:20:30 leaves 3600 - 1230 = 2370 seconds, so end is the following 11:00:00.
    const auto leftInHour = static_cast<std::uint32_t>(3600 - (local.minute * 60 + local.second));
    const std::uint64_t end = std::uint64_t{seconds} + leftInHour;
    // The window is cached only when the second before end still reads 59:59 of the same hour, so
    // a change of offset inside the hour, such as a daylight-saving switch, turns reuse off.
    const LocalTime last = toLocalTime(end - 1);
    if (sameHour(local, last) && last.minute == 59 && last.second == 59) {
        valid_ = true;
        base_ = seconds;
        end_ = end;
        baseTime_ = local;
    }
    return local;
}

LocalTime LocalClock::utcAt(std::uint32_t seconds) {
    // In UTC every day has 86400 seconds: the date of the day is reused for its times.
    if (!valid_ || seconds < base_ || seconds >= end_) {
        valid_ = true;
        // The window is the whole UTC day that holds seconds; end_ is computed in 64 bits so that
        // the last day below 2^32 does not wrap.
        base_ = seconds - seconds % 86400;
        end_ = std::uint64_t{base_} + 86400;
        baseTime_ = toUtcTime(base_);
    }
    const std::uint32_t inDay = seconds - base_;
    LocalTime utc = baseTime_;
    utc.hour = static_cast<int>(inDay / 3600);
    utc.minute = static_cast<int>(inDay % 3600 / 60);
    utc.second = static_cast<int>(inDay % 60);
    return utc;
}

} // namespace records
