// SPDX-License-Identifier: GPL-2.0-or-later
// The time module: calendar by std::chrono, local time by the C library, texts, stems and WHEN.
#include "records/time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "records/text.h"

namespace records {

namespace {

constexpr std::int64_t kDay = 86400;

bool sameHour(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

// The offset east of UTC of the local time at `epoch`, or nothing when the C library cannot
// convert it.
std::optional<std::int64_t> localOffset(std::int64_t epoch) {
    if (epoch < 0) return std::nullopt;
    const LocalTime local = toLocalTime(static_cast<std::uint64_t>(epoch));
    if (local.day == 0) return std::nullopt;
    return utcSeconds(local) - epoch;
}

// Every instant whose local time is `wall` (that date and time read as UTC), earliest first: one
// for most times, two in the hour that the clocks repeat, none in the hour that they skip. The
// candidates are the offsets in force a day or two around it, which holds every offset that a
// change of the zone's rules near that time can bring.
std::vector<std::int64_t> instantsOf(std::int64_t wall) {
    std::vector<std::int64_t> offsets;
    for (std::int64_t k = -4; k <= 4; ++k) {
        const auto offset = localOffset(wall + k * kDay / 2);
        if (offset && std::find(offsets.begin(), offsets.end(), *offset) == offsets.end())
            offsets.push_back(*offset);
    }
    std::vector<std::int64_t> instants;
    for (const std::int64_t offset : offsets) {
        if (localOffset(wall - offset) == offset) instants.push_back(wall - offset);
    }
    std::sort(instants.begin(), instants.end());
    return instants;
}

// A reader of WHEN's fixed-width fields.
class WhenText {
  public:
    explicit WhenText(std::string_view text) : text_(text) {}

    // Reads exactly `digits` decimal digits.
    std::optional<int> number(std::size_t digits) {
        if (at_ + digits > text_.size()) return std::nullopt;
        int value = 0;
        for (std::size_t k = at_; k < at_ + digits; ++k) {
            if (text_[k] < '0' || text_[k] > '9') return std::nullopt;
            value = value * 10 + (text_[k] - '0');
        }
        at_ += digits;
        return value;
    }
    bool skip(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool atEnd() const { return at_ == text_.size(); }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

constexpr const char* kWhenForms = "is not YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS, "
                                   "optionally followed by Z or +HH:MM";

// Reads "YYYY-MM-DD[THH:MM[:SS]]" into `when`; false when the text does not have that form.
bool readDateTime(WhenText& text, LocalTime& when) {
    const auto year = text.number(4);
    if (!year || !text.skip('-')) return false;
    const auto month = text.number(2);
    if (!month || !text.skip('-')) return false;
    const auto day = text.number(2);
    if (!day) return false;
    when = LocalTime{*year, *month, *day, 0, 0, 0};
    if (!text.skip('T')) return true;
    const auto hour = text.number(2);
    if (!hour || !text.skip(':')) return false;
    const auto minute = text.number(2);
    if (!minute) return false;
    when.hour = *hour;
    when.minute = *minute;
    if (!text.skip(':')) return true;
    const auto second = text.number(2);
    if (!second) return false;
    when.second = *second;
    return true;
}

// Reads the zone after a WHEN's time: nothing (the zone in use), "Z", or "+HH:MM"/"-HH:MM".
// Sets `offset` when one is given; false for any other text.
bool readZone(WhenText& text, std::optional<std::int64_t>& offset) {
    if (text.atEnd()) return true;
    if (text.skip('Z')) {
        offset = 0;
        return text.atEnd();
    }
    const bool east = text.skip('+');
    if (!east && !text.skip('-')) return false;
    const auto hours = text.number(2);
    if (!hours || !text.skip(':')) return false;
    const auto minutes = text.number(2);
    if (!minutes || *hours > 23 || *minutes > 59 || !text.atEnd()) return false;
    const std::int64_t magnitude = *hours * 3600 + *minutes * 60;
    offset = east ? magnitude : -magnitude;
    return true;
}

} // namespace

LocalTime toUtcTime(std::uint64_t seconds) {
    using namespace std::chrono;
    const auto daysSinceEpoch = static_cast<std::int64_t>(seconds / kDay);
    const auto inDay = static_cast<int>(seconds % kDay);
    const year_month_day date{sys_days{days{daysSinceEpoch}}};
    return {static_cast<int>(date.year()),
            static_cast<int>(unsigned{date.month()}),
            static_cast<int>(unsigned{date.day()}),
            inDay / 3600,
            inDay % 3600 / 60,
            inDay % 60};
}

std::int64_t utcSeconds(const LocalTime& time) {
    using namespace std::chrono;
    // A day of 0 (a failed conversion) is still counted: the standard defines a date with a valid
    // year and month and any day from 0 to 255 as that many days from the month's first.
    const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                              day{static_cast<unsigned>(time.day)}};
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    return days * kDay + time.hour * 3600 + time.minute * 60 + time.second;
}

LocalTime toLocalTime(std::uint64_t seconds) {
    std::tm converted{};
    if (!platform::localTime(seconds, converted)) return LocalTime{};
    return {converted.tm_year + 1900, converted.tm_mon + 1, converted.tm_mday,
            converted.tm_hour,        converted.tm_min,     converted.tm_sec};
}

LocalTime LocalClock::at(std::uint32_t seconds) {
    if (utc_) return utcAt(seconds);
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
    valid_ = false;
    // A leap second (60) or a failed conversion breaks the simple arithmetic: no reuse then.
    if (local.day == 0 || local.second > 59 || local.minute > 59) return local;
    const auto leftInHour = static_cast<std::uint32_t>(3600 - (local.minute * 60 + local.second));
    const std::uint64_t end = std::uint64_t{seconds} + leftInHour;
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

char* formatOffset(char* out, std::int64_t offsetSeconds, bool colon) {
    const std::int64_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    *out++ = offsetSeconds < 0 ? '-' : '+';
    LocalTime parts;
    parts.hour = static_cast<int>(magnitude / 3600 % 100);
    parts.minute = static_cast<int>(magnitude % 3600 / 60);
    return formatTime(out, colon ? "%H:%M" : "%H%M", parts);
}

std::string offsetLabel(std::int64_t offsetSeconds) {
    if (offsetSeconds == 0) return "UTC";
    std::array<char, 16> text{'U', 'T', 'C'};
    char* end = formatOffset(text.data() + 3, offsetSeconds, true);
    return std::string(text.data(), end);
}

char* formatIso(char* out, const LocalTime& shown, std::int64_t offsetSeconds, bool utc) {
    out = formatIsoSeconds(out, shown);
    if (!utc) return formatOffset(out, offsetSeconds, true);
    *out++ = 'Z';
    return out;
}

std::string isoTime(std::uint32_t epoch, LocalClock& clock) {
    std::array<char, 64> text{};
    const LocalTime shown = clock.at(epoch);
    char* end = formatIso(text.data(), shown, utcOffset(epoch, shown), clock.utc());
    return std::string(text.data(), end);
}

char* LocalClock::isoUtc(char* out, std::uint32_t seconds) {
    if (!utc_) {
        out = formatIsoSeconds(out, at(seconds));
        *out++ = 'Z';
        return out;
    }
    const std::uint32_t day = seconds / 86400;
    if (!textValid_ || day != textDay_) {
        // Every day of 32-bit record times lies in the years 1970 to 2106: four digits.
        char text[NUMBER_TEXT_SIZE];
        formatIsoSeconds(text, toUtcTime(std::uint64_t{day} * 86400));
        std::memcpy(dayText_, text, sizeof dayText_);
        textDay_ = day;
        textValid_ = true;
    }
    std::memcpy(out, dayText_, sizeof dayText_);
    out = formatTimeOfDay(out + sizeof dayText_, seconds - day * 86400);
    *out++ = 'Z';
    return out;
}

char* isoUtc(char* out, std::uint32_t epoch, LocalClock& utc) {
    return utc.isoUtc(out, epoch);
}

std::string zoneName(bool utc) {
    if (utc) return "UTC";
    const std::string name = platform::timeZoneName();
    return name.empty() ? "local time" : name;
}

std::string fileStem(std::uint32_t startEpoch, LocalClock& clock) {
    std::array<char, 64> text{};
    const LocalTime shown = clock.at(startEpoch);
    char* end = formatTime(text.data(), "%Y-%m-%d_%H-%M-%S", shown);
    if (!clock.utc() && shown.day != 0 && instantsOf(utcSeconds(shown)).size() > 1)
        end = formatOffset(end, utcOffset(startEpoch, shown), false);
    return std::string(text.data(), end);
}

ParsedTime parseWhen(std::string_view text, bool utc) {
    WhenText reader(text);
    LocalTime when;
    std::optional<std::int64_t> offset;
    if (!readDateTime(reader, when) || !readZone(reader, offset)) return {std::nullopt, kWhenForms};
    const std::chrono::year_month_day date{std::chrono::year{when.year},
                                           std::chrono::month{static_cast<unsigned>(when.month)},
                                           std::chrono::day{static_cast<unsigned>(when.day)}};
    if (!date.ok()) return {std::nullopt, "is not a date of the calendar"};
    if (when.hour > 23 || when.minute > 59 || when.second > 59)
        return {std::nullopt, "is not a time of day (00:00:00 to 23:59:59)"};
    const std::int64_t wall = utcSeconds(when);
    if (offset) return {wall - *offset, {}};
    if (utc) return {wall, {}};
    const std::vector<std::int64_t> instants = instantsOf(wall);
    if (!instants.empty()) return {instants.front(), {}};
    const auto before = localOffset(wall - kDay);
    const auto after = localOffset(wall + kDay);
    if (!before || !after)
        return {std::nullopt, "is beyond the times the time zone in use can convert"};
    // A date alone means the start of its day, which is the change itself where the clocks skip
    // midnight (Chile, formerly Brazil): the instant that midnight would have been before it.
    const bool dateAlone = text.size() < 11 || text[10] != 'T';
    if (dateAlone) return {wall - *before, {}};
    // Naming the offsets tells the user how to say either instant next to the gap.
    std::array<char, 16> beforeText{};
    std::array<char, 16> afterText{};
    return {std::nullopt,
            "does not exist in the time zone in use: the clocks skip it (add the offset in force "
            "before the change, " +
                std::string(beforeText.data(), formatOffset(beforeText.data(), *before, true)) +
                ", or after it, " +
                std::string(afterText.data(), formatOffset(afterText.data(), *after, true)) + ")"};
}

std::string readTimeRange(const std::optional<std::string>& since,
                          const std::optional<std::string>& until, bool utc, TimeRange& range) {
    for (const auto& [name, text, when] : {std::tuple{"--since", &since, &range.since},
                                           std::tuple{"--until", &until, &range.until}}) {
        if (!*text) continue;
        const ParsedTime parsed = parseWhen(**text, utc);
        if (!parsed.seconds) return std::string(name) + " " + **text + ": " + parsed.error;
        *when = parsed.seconds;
    }
    if (range.since && range.until && *range.since > *range.until)
        return "--since " + *since + " is later than --until " + *until;
    return {};
}

} // namespace records
