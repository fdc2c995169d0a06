// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' IGC writer: records and field widths, hemispheres, altitudes, midnight UTC, unusable
// positions, the smallest and a long trip, the trips that get no file, and the flights of a day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exports/igc.h"
#include "tests/logs_analysis_support.h"
#include "tests/support.h"
#include "tests/trips_support.h"
#include "tests/trips_writer_support.h"
#include "trips/options.h"

namespace {

using writertest::Fix;
using writertest::kJune14;
using writertest::pointAt;

struct Written {
    exports::WriteOutcome outcome;
    std::string text;
    std::string err;
};

// Runs exports::writeIgc through writertest::writeTrip with both streams captured. By default
// times are in UTC and the last flag is true; other tests flip these to reach the local-zone
// header and the RecordsChanged outcome.
Written writeIgc(const std::vector<Fix>& fixes, const exports::ExportDetails& details = {},
                 bool utc = true, bool readable = true) {
    testsupport::Capture out;
    testsupport::Capture err;
    const exports::WriteOutcome outcome = writertest::writeTrip(
        exports::writeIgc, fixes, out.stream(), err.stream(), details, utc, readable);
    return {outcome, out.text(), err.text()};
}

// The file's lines without their CR LF; fails the test when a line ends otherwise.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // Walks the text one CR LF at a time. An empty text gives no lines, and text after the last CR
    // LF is reported as a failure and dropped rather than returned as a line.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << start;
        if (end == std::string::npos) break;
        result.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return result;
}

std::vector<std::string> records(const std::string& text, char type) {
    std::vector<std::string> result;
    // Picks records by their first character, so 'B' gives the fixes and 'K' the ten-second engine
    // records; empty lines are skipped before that character is read.
    for (const std::string& line : lines(text))
        if (!line.empty() && line[0] == type) result.push_back(line);
    return result;
}

TEST(IgcWriter, HeaderNamesTheLoggerTheFlightAndTheExtensions) {
    exports::ExportDetails details;
    details.deviceId = "4b:56:02:1F:3A";
    details.firmware = "3.2";
    details.hardware = "2.8";
    details.pilot = "J\xC3\xB6rg M\xC3\xBCller"; // UTF-8: one '?' per character
    details.gliderType = "Cessna 172";
    details.gliderId = "D-EKVP";
    // One fix at kJune14 is enough to produce every header line, the extension declarations and a
    // single B and K record.
    const Written w = writeIgc({{kJune14, pointAt(52.5F, 13.4F)}}, details);
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written);
    const std::vector<std::string> expected = {
        "AXKV4B56021F3A",
        "HFDTEDATE:140625,01",
        "HFPLTPILOTINCHARGE:J?rg M?ller",
        "HFCM2CREW2:",
        "HFGTYGLIDERTYPE:Cessna 172",
        "HFGIDGLIDERID:D-EKVP",
        "HFDTMGPSDATUM:WGS84",
        "HFRFWFIRMWAREVERSION:3.2",
        "HFRHWHARDWAREVERSION:2.8",
        "HFFTYFRTYPE:Korvane,plus",
        "HFGPSRECEIVER:unknown",
        "HFPRSPRESSALTSENSOR:unknown",
        std::string("HOSOFSOFTWARE:kvtrips ") + KV_VERSION,
        "HFALGALTGPS:NKN",
        "HFALPALTPRESSURE:NKN",
        "HFTZNTIMEZONE:+0.00",
        "I023638GSP3941ENL",
        "J030812RPM1316OAT1719FLE",
        std::string("LXKVconverted by kvtrips ") + KV_VERSION +
            " from a Korvane plus log; not signed",
        "B0610005230000N01324000EA0041000420054248",
        "K06100002480+021070",
    };
    EXPECT_EQ(lines(w.text), expected);
    EXPECT_EQ(w.err, "");
}

TEST(IgcWriter, UnknownDetailsLeaveTheirValuesOut) {
    const Written w = writeIgc({{kJune14, pointAt(52.5F, 13.4F)}});
    const std::vector<std::string> all = lines(w.text);
    // Without a device ID the recorder ID falls back to 000000, and the pilot, glider type and
    // glider ID headers keep their labels with empty values.
    EXPECT_EQ(all[0], "AXKV000000");
    EXPECT_EQ(all[2], "HFPLTPILOTINCHARGE:");
    EXPECT_EQ(all[4], "HFGTYGLIDERTYPE:");
    EXPECT_EQ(all[5], "HFGIDGLIDERID:");
    // The firmware and hardware version headers, both starting HFR, are left out entirely rather
    // than written empty.
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& l) { return l.rfind("HFR", 0) == 0; }),
              0);
}

TEST(IgcWriter, RecorderIdIsTheLoggersIdWithoutColons) {
    const struct {
        const char* id;
        const char* expected;
    } cases[] = {{"4B:56:02:1F:3A", "4B56021F3A"},
                 {"4b:56:02:1f:3a", "4B56021F3A"},
                 {"", "000000"},
                 {"::", "000000"}};
    // Colons are dropped and lower-case letters raised, so both spellings give 4B56021F3A; an ID
    // of nothing but colons is treated like an empty one.
    for (const auto& c : cases)
        EXPECT_EQ(exports::igcRecorderId(c.id), c.expected) << c.id;
}

TEST(IgcWriter, PositionsInDegreesMinutesAndThousandthsWithTheirHemispheres) {
    const struct {
        float lat;
        float lon;
        const char* expected; // bytes 8 to 24 of the B record
    } cases[] = {
        {52.5F, 13.4F, "5230000N01324000E"},       {-34.6F, -58.4F, "3436000S05824000W"},
        {0.0F, 0.0F, "0000000N00000000E"},         {-17.0F, 180.0F, "1700000S18000000E"},
        {-17.0F, -180.0F, "1700000S18000000W"},    {90.0F, -179.99999F, "9000000N17959999W"},
        {-90.0F, 179.99999F, "9000000S17959999E"}, {1.00001F, -0.00001F, "0100001N00000001W"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> b =
            records(writeIgc({{kJune14, pointAt(c.lat, c.lon)}}).text, 'B');
        ASSERT_EQ(b.size(), 1U);
        EXPECT_EQ(b[0].size(), 41U);
        // The B record is 41 characters. From index 7 it holds the latitude as two degree digits,
        // five digits of minutes in thousandths and N or S, then the longitude with three degree
        // digits and E or W. For 52.5, the 0.5 degree is 30.000 minutes, giving 5230000N; for
        // -34.6, the 0.6 degree is 36.000 minutes, south.
        EXPECT_EQ(b[0].substr(7, 17), c.expected) << c.lat << " " << c.lon;
    }
}

TEST(IgcWriter, AltitudesFillTheirFiveCharactersAndAreClamped) {
    const struct {
        std::int16_t altitude;
        std::int16_t gps;
        const char* expected; // pressure then GNSS altitude
    } cases[] = {
        {410, 420, "0041000420"},      {0, 0, "0000000000"},          {-420, -5, "-0420-0005"},
        {-9999, 9999, "-999909999"},   {-32768, 15000, "-999915000"}, {32767, -1000, "32767-1000"},
        {-10000, -1000, "-9999-1000"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> b =
            records(writeIgc({{kJune14, pointAt(45.0F, 7.0F, c.gps, c.altitude)}}).text, 'B');
        ASSERT_EQ(b.size(), 1U);
        // From index 25 come the pressure and GNSS altitudes, five characters each. A minus sign
        // takes one of the five, so -32768 and -10000 both clamp to -9999, while 32767 fits as it
        // is.
        EXPECT_EQ(b[0].substr(25, 10), c.expected) << c.altitude << " " << c.gps;
    }
}

TEST(IgcWriter, ExtensionsCarrySpeedAndEngineLevelAndKRecordsTheEngineEveryTenSeconds) {
    // With 25 fixes one second apart, K records fall at the first, eleventh and twenty-first fix,
    // which are the ones changed below.
    std::vector<Fix> fixes = writertest::straightTrip(kJune14, 25, 45.0F, 7.0F, 0.0F, 0.0F);
    fixes[0].point.speed = 7;
    fixes[0].point.RPM = 0;
    fixes[1].point.RPM = 9990;
    fixes[2].point.RPM = 65530;
    fixes[10].point.Tz = -5;
    fixes[10].point.Fuel = 100;
    fixes[10].point.RPM = 810;
    fixes[20].point.Tz = -128;
    const Written w = writeIgc(fixes);
    const std::vector<std::string> b = records(w.text, 'B');
    ASSERT_EQ(b.size(), 25U);
    EXPECT_EQ(b[0].substr(35), "007000");
    EXPECT_EQ(b[1].substr(35), "054999");
    EXPECT_EQ(b[2].substr(35), "054999");
    // Engine level is the RPM divided by ten, capped at 999: 810 gives 081, while 9990 and 65530
    // both give 999.
    EXPECT_EQ(b[10].substr(35), "054081");
    // Each K record holds the time, five digits of RPM, a signed three-digit outside temperature
    // and three digits of fuel, following the J record. Fix 10 thus gives 061010, 00810, -005 and
    // 100.
    const std::vector<std::string> expectedK = {"K06100000000+021070", "K06101000810-005100",
                                                "K06102002480-128070"};
    EXPECT_EQ(records(w.text, 'K'), expectedK);
}

TEST(IgcWriter, MidnightUtcKeepsTheDateOfTheFirstFixAndWrapsTheTime) {
    const std::vector<Fix> fixes =
        writertest::straightTrip(writertest::kNewYearsEve + 118, 4, 47.0F, 8.0F, 0.0F, 0.0F);
    const Written w = writeIgc(fixes);
    // The date header comes from the first fix, so a trip crossing midnight UTC keeps 31 December
    // while its B times roll over from 235959 to 000000.
    EXPECT_EQ(lines(w.text)[1], "HFDTEDATE:311225,01");
    std::vector<std::string> times;
    for (const std::string& b : records(w.text, 'B'))
        times.push_back(b.substr(1, 6));
    EXPECT_EQ(times, (std::vector<std::string>{"235958", "235959", "000000", "000001"}));
}

TEST(IgcWriter, UnusablePositionsRepeatTheLastUsableOneAsInvalid) {
    std::vector<Fix> fixes = writertest::straightTrip(kJune14, 6, 45.0F, 7.0F, 0.01F, 0.0F);
    fixes[0].point = writertest::unusablePoint(); // before the first position: left out
    fixes[3].point = writertest::unusablePoint();
    fixes[4].point.lat = 95.0F;
    // Fix 0 is dropped because no usable position precedes it. Fix 3 is unusable and fix 4 has a
    // latitude past 90, so both repeat the position of fix 2 with validity V and a GNSS altitude
    // of 00000. Fix 2 lies 0.02 degree north of the start, which is 1.200 minutes, hence 4501200N;
    // fix 5, at 0.05 degree, gives 03.000.
    const std::vector<std::string> b = records(writeIgc(fixes).text, 'B');
    const std::vector<std::string> expected = {
        "B0610014500600N00700000EA0041000420054248", "B0610024501200N00700000EA0041000420054248",
        "B0610034501200N00700000EV0041000000054248", "B0610044501200N00700000EV0041000000054248",
        "B0610054503000N00700000EA0041000420054248"};
    EXPECT_EQ(b, expected);
}

TEST(IgcWriter, ZoneOffsetOfTheFirstFixInHours) {
    const struct {
        const char* zone;
        const char* expected;
    } cases[] = {{testsupport::kDaylightSavingZone, "HFTZNTIMEZONE:+2.00"},
                 // Names of three letters: the Windows C runtime reads no longer ones.
                 {"LHT-10:30", "HFTZNTIMEZONE:+10.50"},
                 {"NST3:30", "HFTZNTIMEZONE:-3.50"},
                 {"UTC0", "HFTZNTIMEZONE:+0.00"}};
    for (const auto& c : cases) {
        testsupport::ScopedTimeZone zone(c.zone);
        // Passing false for utc makes the writer take its offset from the process time zone, which
        // ScopedTimeZone sets for this loop pass.
        const Written w = writeIgc({{kJune14, pointAt(45.0F, 7.0F)}}, {}, false);
        // Index 13 is the HFTZN header, written in hours with two decimals. LHT-10:30, ten and a
        // half hours east of UTC, gives +10.50, and NST3:30 gives -3.50.
        EXPECT_EQ(lines(w.text)[13], c.expected) << c.zone;
    }
}

TEST(IgcWriter, TripsWithoutAFileAndRecordsThatChanged) {
    const std::vector<Fix> none = {{kJune14, writertest::unusablePoint()},
                                   {kJune14 + 1, writertest::unusablePoint()}};
    // When every fix is unusable nothing is written, the outcome says so, and the error stream
    // names the trip by its start time.
    const Written w = writeIgc(none);
    EXPECT_EQ(w.outcome, exports::WriteOutcome::NothingToWrite);
    EXPECT_EQ(w.text, "");
    EXPECT_EQ(w.err, "kvtrips: trip 2025-06-14_06-10-00 has no usable position: no IGC file "
                     "written\n");
    // With the last flag false the outcome is RecordsChanged, even though the single fix is
    // usable.
    EXPECT_EQ(writeIgc({{kJune14, pointAt(45.0F, 7.0F)}}, {}, true, false).outcome,
              exports::WriteOutcome::RecordsChanged);
}

TEST(IgcWriter, LongTripHasAFixPerPointInShortAsciiLines) {
    const std::vector<Fix> fixes =
        writertest::straightTrip(kJune14, 32768, 40.0F, -3.7F, 0.00001F, 0.00002F);
    const Written w = writeIgc(fixes);
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written);
    EXPECT_TRUE(std::all_of(w.text.begin(), w.text.end(),
                            [](char c) { return c == '\r' || c == '\n' || (c >= 32 && c < 127); }));
    const std::vector<std::string> all = lines(w.text);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(),
                            [](const std::string& l) { return !l.empty() && l.size() <= 99; }));
    const std::vector<std::string> b = records(w.text, 'B');
    ASSERT_EQ(b.size(), 32768U);
    // 32767 s is 9 h 6 min 7 s, so the last fix falls at 15:16:07.
    EXPECT_EQ(b.back().substr(1, 6), "151607"); // 32767 s after 06:10:00
    // One K record every ten seconds over 32768 fixes gives the ceiling of 32768/10, which is
    // 3277.
    EXPECT_EQ(records(w.text, 'K').size(), 3277U);
    // No G record is written, matching the L record's note that the file is not signed.
    EXPECT_EQ(records(w.text, 'G').size(), 0U);
}

TEST(IgcWriter, CommandLineNamesTheFormatAndTheHeaderDetails) {
    std::vector<std::string> args = {
        "kvtrips",       "-f",         "igc,csv",     "--pilot", "Ana Testpilot",
        "--glider-type", "Cessna 172", "--glider-id", "D-EKVP"};
    // argv points into the strings of args, which must stay alive and unchanged while the parser
    // runs.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    testsupport::Capture out;
    testsupport::Capture err;
    const trips::CommandLine line = trips::parseCommandLine(
        static_cast<int>(argv.size()), argv.data(), out.stream(), err.stream());
    ASSERT_TRUE(line.options.has_value()) << err.text();
    // The formats keep the order given on the command line.
    EXPECT_EQ(line.options->formats,
              (std::vector<exports::Format>{exports::Format::Igc, exports::Format::Csv}));
    EXPECT_STREQ(exports::formatName(exports::Format::Igc), "igc");
    EXPECT_EQ(line.options->pilot, "Ana Testpilot");
    EXPECT_EQ(line.options->gliderType, "Cessna 172");
    EXPECT_EQ(line.options->gliderId, "D-EKVP");
}

// `count` point records one second apart from `start`, without a usable position when `lost`.
analysistest::Bytes stored(std::uint32_t start, int count, bool lost = false) {
    analysistest::Bytes out;
    // Each record is encoded by analysistest::bytesOf and appended, so the result is the stored
    // bytes of consecutive points.
    for (int k = 0; k < count; ++k) {
        analysistest::Stored s;
        s.time = start + static_cast<std::uint32_t>(k);
        s.speed = 50;
        if (lost) s.lat = 0xFFFFFFFFU; // NaN
        const analysistest::Record r = analysistest::bytesOf(s);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The date header of each IGC file in `folder` by file name.
std::map<std::string, std::string> dateHeaders(const std::string& folder) {
    std::map<std::string, std::string> headers;
    // Only names ending in .igc are read. Index 1 of each file is its HFDTE date header, and at()
    // fails the test if a file has fewer lines.
    for (const std::string& name : tripstest::listing(folder)) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".igc") continue;
        const std::vector<std::uint8_t> bytes = testsupport::readBytes(folder + "/" + name);
        headers[name] = lines(std::string(bytes.begin(), bytes.end())).at(1);
    }
    return headers;
}

// The flights of a UTC day are counted over every input of the run, by the day of each trip's
// first usable position; a trip without one has no file and no number, and a trip that --since
// leaves out still counts for the later ones.
TEST(IgcFlightOfTheDay, CountsTheTripsOfTheRunByUtcDay) {
    testsupport::TempDir dir;
    const analysistest::Bytes first = stored(kJune14, 5);
    // The three blocks of a.dat lie half an hour apart, and the expected file names show each one
    // becoming its own trip. The middle block, starting at 06:40, has no usable position.
    const analysistest::Bytes noPosition = stored(kJune14 + 1800, 5, true);
    const analysistest::Bytes second = stored(kJune14 + 3600, 5);
    analysistest::Bytes a = first;
    a.insert(a.end(), noPosition.begin(), noPosition.end());
    a.insert(a.end(), second.begin(), second.end());
    testsupport::writeBytes("a.dat", a);
    testsupport::writeBytes("b.dat", stored(kJune14 + 86400, 5));
    // The middle trip gets neither a file nor a number, so the 07:10 trip is flight 02; the next
    // day's trip in b.dat starts again at 01.
    const std::map<std::string, std::string> all = {
        {"2025-06-14_06-10-00.igc", "HFDTEDATE:140625,01"},
        {"2025-06-14_07-10-00.igc", "HFDTEDATE:140625,02"},
        {"2025-06-15_06-10-00.igc", "HFDTEDATE:150625,01"}};
    // --since 06:50Z drops the 06:10 trip's file, but that trip still counts, so the 07:10 trip
    // stays flight 02.
    const std::map<std::string, std::string> since = {
        {"2025-06-14_07-10-00.igc", "HFDTEDATE:140625,02"},
        {"2025-06-15_06-10-00.igc", "HFDTEDATE:150625,01"}};
    const struct {
        std::vector<std::string> options;
        const std::map<std::string, std::string>& expected;
    } cases[] = {{{}, all}, {{"--since", "2025-06-14T06:50Z"}, since}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"a.dat", "b.dat", "-f", "igc", "--utc", "-q", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Clearing out before each run keeps files from the previous case out of dateHeaders.
        std::filesystem::remove_all("out");
        const testsupport::Outcome outcome = tripstest::runTrips(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // Comparing whole maps also proves that no other IGC file was written, such as one for the
        // trip without a position.
        EXPECT_EQ(dateHeaders("out"), c.expected);
    }
}

} // namespace
