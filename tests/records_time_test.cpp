// SPDX-License-Identifier: GPL-2.0-or-later
// The time module: the civil calendar, offset and ISO texts, WHEN in every form and zone, the
// hours that the clocks skip or repeat, file stems in a repeated hour, and the zone's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/time.h"
#include "tests/support.h"

namespace {

using testsupport::ScopedTimeZone;

TEST(RecordsTime, CalendarBothWays) {
    struct Case {
        std::uint64_t seconds;
        records::LocalTime utc;
    };
    const std::vector<Case> cases = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {951868799, {2000, 2, 29, 23, 59, 59}}, // a leap day of a century divisible by 400
        {4107542400, {2100, 3, 1, 0, 0, 0}},    // 2100 has no 29 February
        {1749881400, {2025, 6, 14, 6, 10, 0}},
        {4294967295, {2106, 2, 7, 6, 28, 15}}, // the last record time
        {253402300799, {9999, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) {
        const records::LocalTime t = records::toUtcTime(c.seconds);
        EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  std::vector<int>(
                      {c.utc.year, c.utc.month, c.utc.day, c.utc.hour, c.utc.minute, c.utc.second}))
            << c.seconds;
        EXPECT_EQ(records::utcSeconds(c.utc), static_cast<std::int64_t>(c.seconds));
    }
    // Every day of the record times' range, at a time of day that moves through the hours.
    for (std::uint64_t t = 0; t < 4294967296; t += 86400 + 3607)
        ASSERT_EQ(records::utcSeconds(records::toUtcTime(t)), static_cast<std::int64_t>(t)) << t;
}

TEST(RecordsTime, OffsetAndIsoTexts) {
    struct Case {
        std::int64_t offset;
        const char* colon;
        const char* plain;
        const char* label;
    };
    for (const Case& c :
         {Case{7200, "+02:00", "+0200", "UTC+02:00"}, Case{-12600, "-03:30", "-0330", "UTC-03:30"},
          Case{37800, "+10:30", "+1030", "UTC+10:30"}, Case{0, "+00:00", "+0000", "UTC"}}) {
        char text[16];
        EXPECT_EQ(std::string(text, records::formatOffset(text, c.offset, true)), c.colon);
        EXPECT_EQ(std::string(text, records::formatOffset(text, c.offset, false)), c.plain);
        EXPECT_EQ(records::offsetLabel(c.offset), c.label);
    }
    // One rule for every ISO time: "Z" when times are shown in UTC, the offset otherwise, also
    // where the local offset is zero (London in winter).
    ScopedTimeZone zone{"GMT0BST,M3.5.0/1,M10.5.0"};
    records::LocalClock local;
    records::LocalClock utc(true);
    const std::uint32_t winter = 1765696200; // 2025-12-14 07:10:00 UTC
    const std::uint32_t summer = 1752473400; // 2025-07-14 06:10:00 UTC
    EXPECT_EQ(records::isoTime(winter, local), "2025-12-14T07:10:00+00:00");
    EXPECT_EQ(records::isoTime(summer, local), "2025-07-14T07:10:00+01:00");
    EXPECT_EQ(records::isoTime(winter, utc), "2025-12-14T07:10:00Z");
    char text[32];
    EXPECT_EQ(std::string(text, records::isoUtc(text, summer, utc)), "2025-07-14T06:10:00Z");
}

TEST(RecordsTime, WhenForms) {
    ScopedTimeZone zone{"UTC0"};
    const std::int64_t day = 1749859200; // 2025-06-14 00:00:00 UTC
    struct Case {
        const char* text;
        std::int64_t seconds;
    };
    for (const Case& c :
         {Case{"2025-06-14", day}, Case{"2025-06-14T08:10", day + 29400},
          Case{"2025-06-14T08:10:07", day + 29407}, Case{"2025-06-14T08:10:07Z", day + 29407},
          Case{"2025-06-14T08:10:07+02:00", day + 29407 - 7200},
          Case{"2025-06-14T08:10-03:30", day + 29400 + 12600},
          Case{"2025-06-14+10:30", day - 37800}, Case{"2025-06-14Z", day},
          Case{"2024-02-29T23:59:59-00:00", 1709251199}}) {
        for (const bool utc : {false, true}) {
            const records::ParsedTime parsed = records::parseWhen(c.text, utc);
            EXPECT_EQ(parsed.seconds, c.seconds) << c.text << " " << parsed.error;
            EXPECT_EQ(parsed.error, "") << c.text;
        }
    }
    struct Bad {
        const char* text;
        const char* error;
    };
    for (const Bad& c :
         {Bad{"", "is not YYYY-MM-DD"}, Bad{"2025-6-14", "is not YYYY-MM-DD"},
          Bad{"2025-06-14T08", "is not YYYY-MM-DD"}, Bad{"2025-06-14 08:10", "is not YYYY-MM-DD"},
          Bad{"2025-06-14T08:10:00+0200", "is not YYYY-MM-DD"},
          Bad{"2025-06-14T08:10:00+24:00", "is not YYYY-MM-DD"},
          Bad{"2025-06-14T08:10:00Z+01:00", "is not YYYY-MM-DD"},
          Bad{"2025-06-14T08:10:00.5", "is not YYYY-MM-DD"}, Bad{"2025-02-29", "is not a date"},
          Bad{"2025-13-01", "is not a date"}, Bad{"2025-06-00", "is not a date"},
          Bad{"2025-06-14T24:00", "is not a time of day"},
          Bad{"2025-06-14T23:60", "is not a time of day"},
          Bad{"2025-06-14T23:59:60", "is not a time of day"}}) {
        const records::ParsedTime parsed = records::parseWhen(c.text, false);
        EXPECT_FALSE(parsed.seconds) << c.text;
        EXPECT_TRUE(parsed.error.starts_with(c.error)) << c.text << ": " << parsed.error;
    }
}

// A WHEN read in a zone: a POSIX rule, which every C library reads alike, or a named zone, which
// is tested on Linux only (wine misreads zone names).
struct ZoneCase {
    const char* zone;
    const char* when;                    // a local time, with or without offset
    std::optional<std::int64_t> seconds; // its instant; nothing where the clocks skip it
    // The file stem of a trip starting then; where the clocks skip it, the error's offsets.
    const char* stem;
};

void checkZone(const ZoneCase& c) {
    ScopedTimeZone zone{c.zone};
    const records::ParsedTime parsed = records::parseWhen(c.when, false);
    EXPECT_EQ(parsed.seconds, c.seconds) << c.zone << " " << c.when << ": " << parsed.error;
    if (!c.seconds) {
        EXPECT_TRUE(parsed.error.starts_with("does not exist in the time zone in use: the clocks "
                                             "skip it"))
            << parsed.error;
        EXPECT_NE(parsed.error.find(c.stem), std::string::npos) << parsed.error;
        return;
    }
    records::LocalClock clock;
    EXPECT_EQ(records::fileStem(static_cast<std::uint32_t>(*c.seconds), clock), c.stem) << c.zone;
}

TEST(RecordsTime, RepeatedAndSkippedLocalTimes) {
    // 2025-11-02 02:00 CEST becomes 01:00 CET at 00:00 UTC; 2025-03-09 02:00 CET becomes 03:00.
    const char* rule = testsupport::kDaylightSavingZone;
    std::vector<ZoneCase> cases = {
        {rule, "2025-11-02T01:30", 1762039800, "2025-11-02_01-30-00+0200"},
        {rule, "2025-11-02T01:30+01:00", 1762043400, "2025-11-02_01-30-00+0100"},
        {rule, "2025-11-02T00:59:59", 1762037999, "2025-11-02_00-59-59"},
        {rule, "2025-11-02T02:00", 1762045200, "2025-11-02_02-00-00"},
        {rule, "2025-03-09T02:30", std::nullopt, "before the change, +01:00, or after it, +02:00"},
        {rule, "2025-03-09T03:00", 1741482000, "2025-03-09_03-00-00"},
    };
#ifndef _WIN32
    const std::vector<ZoneCase> named = {
        {"Europe/Berlin", "2025-10-26T02:30", 1761438600, "2025-10-26_02-30-00+0200"},
        {"Europe/Berlin", "2025-10-26T02:30:00+01:00", 1761442200, "2025-10-26_02-30-00+0100"},
        {"Europe/Berlin", "2025-10-26T02:00", 1761436800, "2025-10-26_02-00-00+0200"},
        {"Europe/Berlin", "2025-10-26T03:00", 1761444000, "2025-10-26_03-00-00"},
        {"Europe/Berlin", "2025-03-30T02:00", std::nullopt,
         "before the change, +01:00, or after it, +02:00"},
        {"Europe/Berlin", "2025-03-30T02:59:59", std::nullopt,
         "before the change, +01:00, or after it, +02:00"},
        {"Europe/Berlin", "2025-03-30T01:59:59", 1743296399, "2025-03-30_01-59-59"},
        // Lord Howe Island changes by half an hour: 02:00 (+11:00) becomes 01:30 (+10:30).
        {"Australia/Lord_Howe", "2025-04-06T01:45", 1743864300, "2025-04-06_01-45-00+1100"},
        {"Australia/Lord_Howe", "2025-04-06T01:45+10:30", 1743866100, "2025-04-06_01-45-00+1030"},
        {"Australia/Lord_Howe", "2025-04-06T01:15", 1743862500, "2025-04-06_01-15-00"},
        {"Australia/Lord_Howe", "2025-10-05T02:15", std::nullopt,
         "before the change, +10:30, or after it, +11:00"},
        {"Australia/Lord_Howe", "2025-10-05T02:30", 1759591800, "2025-10-05_02-30-00"},
        // Chile skips midnight: 2025-09-07 starts at 01:00 (-03:00), but 00:30 does not exist.
        {"America/Santiago", "2025-09-07", 1757217600, "2025-09-07_01-00-00"},
        {"America/Santiago", "2025-09-07T00:30", std::nullopt,
         "before the change, -04:00, or after it, -03:00"},
    };
    cases.insert(cases.end(), named.begin(), named.end());
#endif
    for (const ZoneCase& c : cases)
        checkZone(c);
    // In UTC no time repeats or is skipped.
    ScopedTimeZone zone{rule};
    records::LocalClock utc(true);
    EXPECT_EQ(records::fileStem(1762039800, utc), "2025-11-01_23-30-00");
    EXPECT_EQ(records::parseWhen("2025-03-09T02:30", true).seconds, 1741487400);
}

TEST(RecordsTime, ZoneNames) {
    EXPECT_EQ(records::zoneName(true), "UTC");
    {
        ScopedTimeZone zone{testsupport::kDaylightSavingZone};
#ifdef _WIN32
        // The Windows C runtime reads the names of a rule its own way (wine's gives "CE"): the
        // name is the runtime's, never the rule itself.
        EXPECT_TRUE(records::zoneName(false).starts_with("CE")) << records::zoneName(false);
#else
        EXPECT_EQ(records::zoneName(false), "CET/CEST");
#endif
    }
#ifndef _WIN32
    for (const auto& [tz, name] :
         {std::pair{"Europe/Berlin", "Europe/Berlin"},
          std::pair{":Australia/Lord_Howe", "Australia/Lord_Howe"},
          std::pair{"/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"}}) {
        ScopedTimeZone zone{tz};
        EXPECT_EQ(records::zoneName(false), name) << tz;
    }
#endif
}

} // namespace
