// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' times end to end: --since/--until take every start that --json prints, in UTC, in the
// hour that the clocks repeat and across a half-hour change; usage errors of WHEN; file names in
// the repeated hour that stay the same whichever trips a run holds; the report's zone and offsets.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/logs_analysis_support.h"
#include "tests/support.h"
#include "tests/trips_support.h"

namespace {

namespace fs = std::filesystem;
using tripstest::runTrips;

// A raw.dat of three-point drives, one starting at each of `starts` (more than --gap apart).
void writeDrives(const std::vector<std::uint32_t>& starts) {
    analysistest::Bytes raw;
    for (const std::uint32_t start : starts) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            analysistest::Stored s;
            s.time = start + k;
            s.lat = 0x423D0000U + k * 64;
            s.speed = 50;
            const auto record = analysistest::bytesOf(s);
            raw.insert(raw.end(), record.begin(), record.end());
        }
    }
    testsupport::writeBytes("raw.dat", raw);
}

struct Started {
    std::vector<std::uint32_t> epochs;
    std::vector<std::string> texts;
};

// The starts of the trips that `kvtrips -n --json` with `args` reports.
Started startsOf(std::vector<std::string> args) {
    args.insert(args.begin(), {"-n", "--json"});
    const auto outcome = runTrips(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    rapidjson::Document json;
    json.Parse(outcome.out.c_str());
    Started started;
    if (json.HasParseError() || !json.IsObject()) {
        ADD_FAILURE() << outcome.out;
        return started;
    }
    for (const auto& trip : json["trips"].GetArray()) {
        started.epochs.push_back(trip["start_epoch"].GetUint());
        started.texts.emplace_back(trip["start"].GetString());
    }
    return started;
}

struct ZoneRun {
    const char* zone;
    bool utc; // kvtrips --utc
    std::vector<std::uint32_t> starts;
    std::vector<std::string> printed; // the `start` of each trip in --json
};

std::vector<ZoneRun> zoneRuns() {
    std::vector<ZoneRun> runs = {
        // The rule zone changes at 02:00 CEST on 2025-11-02: 01:30 occurs twice.
        {testsupport::kDaylightSavingZone,
         false,
         {1762039800, 1762043400},
         {"2025-11-02T01:30:00+02:00", "2025-11-02T01:30:00+01:00"}},
    };
#ifndef _WIN32
    const std::vector<std::uint32_t> berlin = {1752473400, 1761438600, 1761442200, 1765696200};
    runs.push_back({"Europe/Berlin",
                    false,
                    berlin,
                    {"2025-07-14T08:10:00+02:00", "2025-10-26T02:30:00+02:00",
                     "2025-10-26T02:30:00+01:00", "2025-12-14T08:10:00+01:00"}});
    runs.push_back({"Europe/Berlin",
                    true,
                    berlin,
                    {"2025-07-14T06:10:00Z", "2025-10-26T00:30:00Z", "2025-10-26T01:30:00Z",
                     "2025-12-14T07:10:00Z"}});
    // Lord Howe Island goes back half an hour at 02:00 on 2025-04-06: 01:45 occurs twice.
    runs.push_back({"Australia/Lord_Howe",
                    false,
                    {1743864300, 1743866100, 1752473400, 1765696200},
                    {"2025-04-06T01:45:00+11:00", "2025-04-06T01:45:00+10:30",
                     "2025-07-14T16:40:00+10:30", "2025-12-14T18:10:00+11:00"}});
#endif
    return runs;
}

TEST(TripsTime, SinceAndUntilTakeEveryStartThatJsonPrints) {
    for (const ZoneRun& run : zoneRuns()) {
        SCOPED_TRACE(std::string(run.zone) + (run.utc ? " --utc" : ""));
        testsupport::TempDir dir;
        testsupport::ScopedTimeZone zone{run.zone};
        writeDrives(run.starts);
        const std::vector<std::string> utc =
            run.utc ? std::vector<std::string>{"--utc"} : std::vector<std::string>{};
        const Started all = startsOf(utc);
        ASSERT_EQ(all.epochs, run.starts);
        EXPECT_EQ(all.texts, run.printed);
        for (std::size_t k = 0; k < run.starts.size(); ++k) {
            const std::string& when = run.printed[k];
            auto args = utc;
            args.insert(args.end(), {"--since", when});
            EXPECT_EQ(startsOf(args).epochs,
                      std::vector<std::uint32_t>(run.starts.begin() + static_cast<long>(k),
                                                 run.starts.end()))
                << "--since " << when;
            args = utc;
            args.insert(args.end(), {"--until", when});
            EXPECT_EQ(startsOf(args).epochs,
                      std::vector<std::uint32_t>(run.starts.begin(),
                                                 run.starts.begin() + static_cast<long>(k)))
                << "--until " << when;
            // Without its offset the time means the earlier of the instants that show it.
            const std::string local = when.substr(0, 19);
            const auto first =
                std::find_if(run.printed.begin(), run.printed.end(),
                             [&](const std::string& p) { return p.starts_with(local); });
            args = utc;
            args.insert(args.end(), {"--since", local});
            EXPECT_EQ(startsOf(args).epochs,
                      std::vector<std::uint32_t>(run.starts.begin() + (first - run.printed.begin()),
                                                 run.starts.end()))
                << "--since " << local;
        }
    }
}

TEST(TripsTime, WhenUsageErrors) {
    testsupport::TempDir dir;
    testsupport::ScopedTimeZone zone{testsupport::kDaylightSavingZone};
    writeDrives({1762039800});
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--since", "2025-03-09T02:30"}, "--since 2025-03-09T02:30: does not exist"},
        {{"--until", "2025-03-09T02:00:00"}, "--until 2025-03-09T02:00:00: does not exist"},
        {{"--since", "2025-06-14T08:10:00+0200"}, "--since 2025-06-14T08:10:00+0200: is not"},
        {{"--since", "2025-07-01", "--until", "2025-06-01"}, "is later than --until"},
        // The later 01:30 of the repeated hour is later than the plain 01:30, its earlier one.
        {{"--since", "2025-11-02T01:30+01:00", "--until", "2025-11-02T01:30"},
         "is later than --until"},
    };
    for (const Case& c : cases) {
        const auto outcome = runTrips(c.args);
        EXPECT_EQ(outcome.status, 2) << c.args[1];
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(tripstest::lineCount(outcome.err), 1U) << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("--help"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(tripstest::listing("."), std::set<std::string>{"raw.dat"});
    // Equal times keep nothing, and are no error.
    EXPECT_EQ(startsOf({"--since", "2025-11-02", "--until", "2025-11-02"}).epochs.size(), 0U);
}

#ifndef _WIN32
TEST(TripsTime, FileNamesInTheRepeatedHourCarryTheOffsetAndStayTheSame) {
    testsupport::TempDir dir;
    testsupport::ScopedTimeZone zone{"Europe/Berlin"};
    writeDrives({1752473400, 1761438600, 1761442200, 1765696200});
    const auto all = runTrips({"-q", "-f", "gpx,html", "-o", "all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(tripstest::listing("all"),
              (std::set<std::string>{"2025-07-14_08-10-00.gpx", "2025-10-26_02-30-00+0200.gpx",
                                     "2025-10-26_02-30-00+0100.gpx", "2025-12-14_08-10-00.gpx",
                                     "index.html"}));
    // A run that holds only some of the trips names each of them as the full run does.
    for (const char* since : {"2025-10-26T02:30+01:00", "2025-10-26T02:30", "2025-08-01"}) {
        fs::remove_all("some");
        const auto some = runTrips({"-q", "-f", "gpx", "-o", "some", "--since", since});
        ASSERT_EQ(some.status, 0) << some.err;
        const auto names = tripstest::listing("some");
        EXPECT_FALSE(names.empty()) << since;
        for (const std::string& name : names)
            EXPECT_EQ(testsupport::readFile("some/" + name), testsupport::readFile("all/" + name))
                << since << ": " << name;
    }
    // The report names the zone and gives each trip its own offset.
    const std::string page = testsupport::readFile("all/index.html");
    EXPECT_NE(page.find("times in Europe/Berlin"), std::string::npos);
    EXPECT_NE(page.find("Trip 1: <time datetime=\"2025-07-14T08:10:00+02:00\">2025-07-14 "
                        "08:10:00</time> (UTC+02:00)</h2>"),
              std::string::npos);
    EXPECT_NE(page.find("Trip 4: <time datetime=\"2025-12-14T08:10:00+01:00\">2025-12-14 "
                        "08:10:00</time> (UTC+01:00)</h2>"),
              std::string::npos);
}
#endif

} // namespace
