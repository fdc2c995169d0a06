// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook's engine: exceedances kept through a change of the limits, meter readings with an older
// download imported later, maintenance history, and status --check's exit values.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <bit>

#include "book/store.h"
#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

// `seconds` records one second apart at `speed` km/h, the engine at `rpm` and T1 at `t1`.
struct Segment {
    int seconds;
    std::uint8_t speed;
    std::uint16_t rpm;
    std::uint16_t t1 = 90;
};

Bytes flight(std::uint32_t start, const std::vector<Segment>& segments) {
    Bytes out;
    int k = 0;
    for (const Segment& segment : segments)
        for (int s = 0; s < segment.seconds; ++s, ++k) {
            analysistest::Stored r;
            r.time = start + static_cast<std::uint32_t>(k);
            r.lat = std::bit_cast<std::uint32_t>(static_cast<float>(47.2602 + k * 1e-5));
            r.lon = std::bit_cast<std::uint32_t>(11.3439F);
            r.speed = segment.speed;
            r.rpm = static_cast<std::uint16_t>(segment.rpm / 10);
            r.t1 = segment.t1;
            r.t2 = 700;
            r.tz = 12;
            r.fuel = k == 0 ? 80 : 70;
            const Record bytes = analysistest::bytesOf(r);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    return out;
}

// An hour's flight: taxi, 10 s at 5700 rpm on the take-off run and climb, 50 min at cruise with
// T1 at 128 for 2 minutes, then landing and taxi: engine time 1 h.
Bytes hourFlight(std::uint32_t start) {
    return flight(start, {{120, 10, 1500},
                          {10, 100, 5700},
                          {1500, 160, 5000},
                          {120, 160, 5000, 128},
                          {1380, 160, 5000},
                          {470, 10, 1500},
                          {40, 0, 0}});
}

rapidjson::Document parse(const Outcome& outcome) {
    rapidjson::Document json;
    json.Parse(outcome.out.c_str());
    EXPECT_FALSE(json.HasParseError()) << outcome.out << outcome.err;
    return json;
}

const char* const kId = "4B:56:02:1F:3A";

void importAs(const Bytes& records, const char* name) {
    writeBytes(name, records);
    ASSERT_EQ(runBook({"import", "--device", kId, name}).status, 0);
}

TEST(BookEngine, ExceedanceStaysWhenTheLimitChanges) {
    const testsupport::ScopedTimeZone zone("UTC");
    TempDir dir;
    importAs(hourFlight(T), "a.dat");
    ASSERT_EQ(runBook({"device", kId, "--t1-name", "CHT"}).status, 0);
    // No limit: nothing is an exceedance.
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM exceedances"), 0);
    const Outcome set = runBook({"limits", "--device", kId, "set", "rpm", "--max", "5500", "--for",
                                 "5", "--from", "2025-01-01"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("1 new exceedances"), std::string::npos) << set.out;
    ASSERT_EQ(runBook({"limits", "--device", kId, "set", "t1", "--caution-above", "125", "--max",
                       "130", "--from", "2025-01-01"})
                  .status,
              0);
    // The engine maker's figure was wrong: raised, from the same day. The exceedance stays.
    ASSERT_EQ(
        runBook({"limits", "--device", kId, "set", "rpm", "--max", "5800", "--from", "2025-01-01"})
            .status,
        0);
    const Outcome engine = runBook({"engine", "--json"});
    ASSERT_EQ(engine.status, 0) << engine.err;
    const rapidjson::Document json = parse(engine);
    ASSERT_EQ(json["exceedances"].Size(), 1U);
    const auto& e = json["exceedances"][0];
    EXPECT_STREQ(e["parameter"].GetString(), "rpm");
    EXPECT_STREQ(e["start"].GetString(), "2025-06-14T06:12:00Z");
    EXPECT_EQ(e["duration_s"].GetInt(), 9);
    EXPECT_EQ(e["peak"].GetDouble(), 5700.0);
    EXPECT_EQ(e["limit"].GetDouble(), 5500.0);
    const auto& f = json["flights"][0];
    EXPECT_STREQ(f["key"].GetString(), "4B:56:02:1F:3A@2025-06-14T06:12:00Z");
    EXPECT_STREQ(f["t1_name"].GetString(), "CHT");
    EXPECT_EQ(f["caution_s"]["t1"].GetInt(), 120);
    EXPECT_EQ(f["cruise"]["rpm"].GetDouble(), 5000.0);
    EXPECT_EQ(f["rpm_max"].GetInt(), 5700);
    // The list shows every period with its dates; ending one closes it.
    ASSERT_EQ(runBook({"limits", "--device", kId, "end", "t1", "--from", "2025-12-01"}).status, 0);
    const Outcome list = runBook({"limits", "--device", kId});
    EXPECT_NE(list.out.find("2025-01-01  2025-12-01"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("CHT"), std::string::npos) << list.out;
    EXPECT_EQ(runBook({"limits", "--device", kId, "end", "t1"}).status, 1);
    const Outcome table = runBook({"engine"});
    EXPECT_NE(table.out.find("RPM above 5500: 2025-06-14T06:12:00+00:00 for 9 s, peak 5700"),
              std::string::npos)
        << table.out;
}

TEST(BookEngine, MeterReadingWithAnOlderDownloadImportedAfterIt) {
    const testsupport::ScopedTimeZone zone("UTC");
    TempDir dir;
    importAs(hourFlight(T), "june.dat");
    ASSERT_EQ(runBook({"device", kId, "--engine-hours", "250", "--at", "2025-06-14"}).status, 0);
    importAs(hourFlight(T + 86400 * 30), "july.dat");
    const auto hours = [] {
        const Outcome status = runBook({"status", "--json"});
        return parse(status)["loggers"][0]["engine_hours"].GetDouble();
    };
    EXPECT_EQ(hours(), 251.0);
    // May's flight arrives later, from an older download: it falls before the reading.
    importAs(hourFlight(T - 86400 * 30), "may.dat");
    EXPECT_EQ(hours(), 251.0);
}

TEST(BookEngine, DoneKeepsTheHistory) {
    const testsupport::ScopedTimeZone zone("UTC");
    TempDir dir;
    importAs(hourFlight(T), "a.dat");
    ASSERT_EQ(runBook({"maintenance", "--device", kId, "add", "oil change", "--every-hours", "50",
                       "--every-months", "12", "--warn-hours", "5", "--done", "2025-06-01",
                       "--done-hours", "90"})
                  .status,
              0);
    const Outcome done = runBook({"maintenance", "--device", kId, "done", "oil change", "--date",
                                  "2025-06-20", "--hours", "91", "--note", "Aeroshell 15W-50"});
    ASSERT_EQ(done.status, 0) << done.err;
    const rapidjson::Document json = parse(runBook({"maintenance", "--json"}));
    const auto& history = json["items"][0]["history"];
    ASSERT_EQ(history.Size(), 2U);
    EXPECT_STREQ(history[0]["date"].GetString(), "2025-06-01");
    EXPECT_EQ(history[0]["hours"].GetDouble(), 90.0);
    EXPECT_STREQ(history[1]["note"].GetString(), "Aeroshell 15W-50");
    // Due by months at the end of June 2026; 50 h from 91 h are far off.
    EXPECT_STREQ(json["items"][0]["due_at"].GetString(), "2026-06-30");
    EXPECT_EQ(runBook({"maintenance", "--device", kId, "done", "tyres"}).status, 1);
    EXPECT_EQ(runBook({"maintenance", "--device", kId, "add", "oil change", "--every-hours", "50"})
                  .status,
              1);
    EXPECT_EQ(runBook({"maintenance", "--device", kId, "add", "x"}).status, 2);
}

TEST(BookEngine, StatusCheckExitValues) {
    const testsupport::ScopedTimeZone zone("UTC");
    struct Case {
        const char* name;
        std::vector<std::string> add; // a maintenance item, or none
        bool check;
        int status;
        std::vector<std::vector<std::string>> also = {}; // the pilot's settings, if any
    };
    // The clock reads 2025-12-12; the book holds one hour of flight, on 2025-06-14.
    const std::vector<Case> cases = {
        {"nothing kept", {}, true, 0},
        {"ok", {"--every-months", "12", "--done", "2025-06-01"}, true, 0},
        {"soon", {"--every-months", "6", "--warn-days", "30", "--done", "2025-06-01"}, true, 0},
        {"not yet due", {"--every-months", "6", "--done", "2025-06-01"}, true, 0},
        {"overdue", {"--every-months", "5", "--done", "2025-06-01"}, true, 3},
        {"due by hours",
         {"--every-hours", "1", "--done", "2025-06-01", "--done-hours", "0"},
         true,
         3},
        {"without --check", {"--every-months", "5", "--done", "2025-06-01"}, false, 0},
        // The hour's one take-off is not the three that passengers need, once the rule is chosen.
        {"every rule shown, none chosen", {}, true, 0, {{"device", kId, "--pilot", "Ana"}}},
        {"chosen rule not current",
         {},
         true,
         3,
         {{"device", kId, "--pilot", "Ana"}, {"currency", "--use", "easa-passengers"}}},
        {"medical valid",
         {},
         true,
         0,
         {{"device", kId, "--pilot", "Ana"}, {"pilot", "Ana", "--medical-expiry", "2026-03-01"}}},
        {"medical expired",
         {},
         true,
         3,
         {{"device", kId, "--pilot", "Ana"}, {"pilot", "Ana", "--medical-expiry", "2025-11-30"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        importAs(hourFlight(T), "a.dat");
        if (!c.add.empty()) {
            std::vector<std::string> args = {"maintenance", "--device", kId, "add", "item"};
            args.insert(args.end(), c.add.begin(), c.add.end());
            ASSERT_EQ(runBook(args).status, 0);
        }
        for (const std::vector<std::string>& command : c.also)
            ASSERT_EQ(runBook(command).status, 0) << command[0];
        std::vector<std::string> args = {"status"};
        if (c.check) args.push_back("--check");
        const Outcome status = runBook(args);
        EXPECT_EQ(status.status, c.status) << status.out << status.err;
    }
}

// A kept book of the logbook's version, before the engine's tables: the upgrade adds them and
// computes every kept flight's engine figures in its transaction.
TEST(BookEngine, BookWithoutTheEngineIsUpgraded) {
    TempDir dir;
    std::filesystem::copy_file(KV_TEST_DATA "/book_v2.sqlite", "book.sqlite");
    const Outcome engine = runBook({"engine", "--json"});
    ASSERT_EQ(engine.status, 0) << engine.err;
    EXPECT_EQ(query("book.sqlite", "PRAGMA user_version"), book::kSchemaVersion);
    const rapidjson::Document json = parse(engine);
    ASSERT_EQ(json["flights"].Size(), 3U);
    EXPECT_EQ(json["flights"][0]["rpm_max"].GetInt(), 5990);
    EXPECT_EQ(json["flights"][0]["engine_time_s"].GetInt(), 259);
    EXPECT_EQ(runBook({"check"}).status, 0);
}

} // namespace
