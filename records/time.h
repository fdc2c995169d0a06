// SPDX-License-Identifier: GPL-2.0-or-later
// Every date and time the programs read, show or put in a name: the civil calendar, local time by
// the C library's zone, ISO 8601 texts with offsets, the zone's name, file stems and WHEN times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records {

// A local date and time; all zero (year 1900, day 0) when the C library cannot convert a time.
struct LocalTime {
    int year = 1900;
    int month = 1; // 1 to 12
    int day = 0;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The UTC date and time of any seconds value since 1970-01-01 UTC, by the calendar alone.
LocalTime toUtcTime(std::uint64_t seconds);

// Seconds since 1970-01-01 of a date and time read as UTC (proleptic Gregorian calendar). A day 0
// counts as the last day of the month before, so a failed conversion still gives a number.
std::int64_t utcSeconds(const LocalTime& time);

// The local time of any seconds value since 1970-01-01 UTC (a record time zero-extended, or the
// clock), converted by the C library with the computer's time zone and daylight-saving rules.
LocalTime toLocalTime(std::uint64_t seconds);

// Converts record times to local time like toLocalTime, but reuses a conversion for later times
// in the same local hour once it has checked that the hour's last second converts to the same
// date and hour: a change of UTC offset (daylight-saving time, a zone's new rules) inside that
// span shows there, and the clock then converts each time on its own. Point records come about
// one a second, so this saves almost every conversion. One object per analysis. A clock made for
// UTC shows every time in UTC instead (kvtrips --utc).
class LocalClock {
  public:
    LocalClock() = default;
    explicit LocalClock(bool utc) : utc_(utc) {}

    LocalTime at(std::uint32_t seconds);
    bool utc() const { return utc_; }
    // isoUtc's text of `seconds`.
    char* isoUtc(char* out, std::uint32_t seconds);

  private:
    LocalTime utcAt(std::uint32_t seconds);

    bool utc_ = false;
    bool valid_ = false;
    std::uint32_t base_ = 0; // a time converted in full ...
    std::uint64_t end_ = 0;  // ... and the end (exclusive) of the span that reuses it
    LocalTime baseTime_{};
    // isoUtc's date part, "YYYY-MM-DDT", of the UTC day `textDay_` (days since 1970): the times
    // of a trip share it, so it is written once.
    std::uint32_t textDay_ = 0;
    bool textValid_ = false;
    char dayText_[11] = {};
};

// The offset from UTC, in seconds east, of the time `shown` for `epoch`.
inline std::int64_t utcOffset(std::uint32_t epoch, const LocalTime& shown) {
    return utcSeconds(shown) - std::int64_t{epoch};
}

// Writes an offset as "+02:00" (or "+0200" without `colon`), "-03:30", "+00:00", in whole minutes
// at `out`; returns the end (6 or 5 bytes).
char* formatOffset(char* out, std::int64_t offsetSeconds, bool colon);

// "UTC+02:00", "UTC-03:30", or "UTC" for a zero offset: the offset as people read it.
std::string offsetLabel(std::int64_t offsetSeconds);

// Writes "2025-06-14T08:10:00+02:00" for `shown` at `offsetSeconds` from UTC, or
// "2025-06-14T06:10:00Z" when `utc` (times shown in UTC, kvtrips --utc); a local time at offset
// zero keeps "+00:00". Returns the end (at most 40 bytes).
char* formatIso(char* out, const LocalTime& shown, std::int64_t offsetSeconds, bool utc);

// The ISO 8601 text of `epoch` shown by `clock`, as formatIso writes it.
std::string isoTime(std::uint32_t epoch, LocalClock& clock);

// "2025-06-14T06:10:00Z": the time of `epoch` shown by `utc` (a clock made for UTC), written at
// `out`; returns the end (20 bytes).
char* isoUtc(char* out, std::uint32_t epoch, LocalClock& utc);

// The name of the zone that `utc` or the computer's local time means, for people: "UTC", the TZ
// variable's zone ("Europe/Berlin"), or the C library's names of the zone ("CET/CEST") when TZ is
// unset or a rule; "local time" when the system names none.
std::string zoneName(bool utc);

// The file name, without extension, of a trip starting at `startEpoch` shown by `clock`:
// "YYYY-MM-DD_HH-MM-SS". A local time that occurs twice (the hour repeated when the clocks go
// back) adds its offset, "2025-10-26_02-30-00+0200" and "2025-10-26_02-30-00+0100", so that the
// name depends on the trip alone and two trips never share it.
std::string fileStem(std::uint32_t startEpoch, LocalClock& clock);

// A WHEN text read: the instant, or an error saying what is wrong with the text.
struct ParsedTime {
    std::optional<std::int64_t> seconds; // since 1970-01-01 UTC
    std::string error;                   // set when `seconds` is not, e.g. "is not a date"
};

// Reads WHEN: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS", optionally followed by
// "Z" or an offset "+HH:MM"/"-HH:MM" (what isoTime writes). Without either, the time is one of the
// zone in use: UTC when `utc`, else the computer's local time, where a time that occurs twice
// means its earlier instant, and a time the clocks skip is an error (a date alone means the first
// instant of that day, also where the clocks skip its midnight).
ParsedTime parseWhen(std::string_view text, bool utc);

// The instants of the --since and --until options, each when given (seconds since 1970 UTC).
struct TimeRange {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
};

// Reads the WHEN texts of --since and --until (nothing: the option was not given) with parseWhen
// into `range`. Returns an empty text, or the usage error to report: "--since TEXT: WHY", or
// "--since A is later than --until B".
std::string readTimeRange(const std::optional<std::string>& since,
                          const std::optional<std::string>& until, bool utc, TimeRange& range);

} // namespace records
