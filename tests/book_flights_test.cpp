// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook's logbook: flights kept in the book from imports, their JSON, CSV and totals, a logger
// turned into a vehicle, places naming take-offs, the report page and the upgrade of an old book.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "book/store.h"
#include "platform/platform.h"
#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

// A stretch of a made-up flight: `seconds` records one second apart at `speed` km/h with the
// engine at `rpm` revolutions a minute.
struct Segment {
    int seconds;
    std::uint8_t speed;
    std::uint16_t rpm;
};

// A flight starting at `start` near Innsbruck airport (LOWI), drifting north a metre a second;
// the fuel reads 80 % at the first record and 70 % after it. Records `badGps` (from, to) carry a
// GPS altitude that no receiver gives, so that the exports leave their positions out.
Bytes flight(std::uint32_t start, const std::vector<Segment>& segments,
             std::pair<int, int> badGps = {0, 0}) {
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
            r.fuel = k == 0 ? 80 : 70;
            r.altitude = 600;
            if (k >= badGps.first && k < badGps.second) r.altitudeGps = 20000;
            const Record bytes = analysistest::bytesOf(r);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    return out;
}

// Run-up and taxi for 60 s, 600 s in the air, a 60 s landing roll and taxi, 40 s with the engine
// off: engine on 720 s, air time 600 s, one landing.
const std::vector<Segment> kCircuit = {{60, 0, 2000}, {600, 100, 2400}, {60, 5, 1000}, {40, 0, 0}};

rapidjson::Document parse(const Outcome& outcome) {
    rapidjson::Document json;
    json.Parse(outcome.out.c_str());
    EXPECT_FALSE(json.HasParseError()) << outcome.out << outcome.err;
    return json;
}

std::string str(const rapidjson::Value& value) {
    return value.IsNull() ? std::string("null") : std::string(value.GetString());
}

TEST(BookFlights, ImportKeepsFlightsWithTheirFigures) {
    TempDir dir;
    writeBytes("raw.dat", flight(T, kCircuit) + flight(T + 3600, {{20, 0, 2000}}));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM flights"), 2);

    const Outcome list = runBook({"flights", "--json", "--utc"});
    ASSERT_EQ(list.status, 0) << list.err;
    const rapidjson::Document json = parse(list);
    EXPECT_EQ(json["version"].GetInt(), 1);
    const auto& flights = json["flights"].GetArray();
    ASSERT_EQ(flights.Size(), 1U);
    const auto& first = flights[0];
    EXPECT_EQ(first["number"].GetInt(), 1);
    EXPECT_EQ(str(first["device"]), "unknown");
    EXPECT_EQ(str(first["name"]), "null");
    EXPECT_EQ(str(first["date"]), "2025-06-14");
    EXPECT_EQ(str(first["engine_start"]), "2025-06-14T06:10:00Z");
    EXPECT_EQ(str(first["engine_stop"]), "2025-06-14T06:22:00Z");
    EXPECT_EQ(str(first["takeoff"]), "2025-06-14T06:11:00Z");
    EXPECT_EQ(str(first["landing"]), "2025-06-14T06:21:00Z");
    EXPECT_EQ(str(first["takeoff_place"]).substr(0, 8), "47.2608N");
    EXPECT_TRUE(first["landing_seen"].GetBool());
    EXPECT_EQ(first["air_time_s"].GetInt(), 600);
    EXPECT_EQ(first["engine_time_s"].GetInt(), 720);
    EXPECT_EQ(first["landings"].GetInt(), 1);
    EXPECT_GT(first["distance_m"].GetDouble(), 700.0);
    EXPECT_EQ(first["max_altitude_m"].GetInt(), 600);
    EXPECT_EQ(first["max_speed_kmh"].GetDouble(), 100.0);
    EXPECT_EQ(first["fuel_used_pct"].GetInt(), 10);
    EXPECT_EQ(str(first["key"]), "unknown@2025-06-14T06:11:00Z");
    EXPECT_EQ(str(first["kind"]), "flight");
    // First movement to final rest: the take-off run to the end of the 5 km/h roll.
    EXPECT_EQ(first["flight_time_s"].GetInt(), 660);
    EXPECT_EQ(first["full_stop_landings"].GetInt(), 1);
    EXPECT_EQ(first["touch_and_goes"].GetInt(), 0);
    EXPECT_EQ(first["takeoffs_day"].GetInt(), 1);
    EXPECT_EQ(first["night_time_s"].GetInt(), 0);
    // The ground run alone: the engine ran to the last record, no take-off; listed apart.
    const rapidjson::Document ground = parse(runBook({"flights", "--ground", "--json", "--utc"}));
    ASSERT_EQ(ground["flights"].Size(), 1U);
    const auto& second = ground["flights"][0];
    EXPECT_EQ(str(second["kind"]), "ground");
    EXPECT_EQ(second["engine_time_s"].GetInt(), 19);
    EXPECT_TRUE(second["takeoff"].IsNull());
    EXPECT_EQ(second["landings"].GetInt(), 0);
    EXPECT_EQ(second["flight_time_s"].GetInt(), 0);
    const auto& totals = json["totals"];
    EXPECT_EQ(totals["flights"].GetInt(), 1);
    EXPECT_EQ(totals["landings"].GetInt(), 1);
    EXPECT_EQ(totals["air_time_s"].GetInt(), 600);
    EXPECT_EQ(totals["engine_time_s"].GetInt(), 720);
    // The totals count the ground run's engine time, never its rows as flights.
    const rapidjson::Document sums = parse(runBook({"totals", "--json"}));
    EXPECT_EQ(sums["totals"]["flights"].GetInt(), 1);
    EXPECT_EQ(sums["totals"]["engine_time_s"].GetInt(), 739);
    EXPECT_EQ(sums["totals"]["flight_time_s"].GetInt(), 660);

    const Outcome table = runBook({"flights", "--utc"});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("0:10"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("1 flight"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("unknown@2025-06-14T06:11:00Z"), std::string::npos) << table.out;
}

// The records of one flight arriving in pieces, and apart: each import recomputes the flights
// around its records, joining what became one flight.
struct JoinCase {
    const char* name;
    std::vector<Bytes> files;
    std::int64_t flights;
    std::int64_t airTime;
};

class BookFlightJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(BookFlightJoin, FlightsFollowEveryImport) {
    TempDir dir;
    for (std::size_t k = 0; k < GetParam().files.size(); ++k) {
        writeBytes("raw.dat", GetParam().files[k]);
        ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    }
    const rapidjson::Document json = parse(runBook({"flights", "--json"}));
    EXPECT_EQ(json["totals"]["flights"].GetInt(), GetParam().flights);
    EXPECT_EQ(json["totals"]["air_time_s"].GetInt(), GetParam().airTime);
}

const Bytes kWhole = flight(T, kCircuit);
const Bytes kFirstHalf(kWhole.begin(), kWhole.begin() + 400 * 32);
const Bytes kSecondHalf(kWhole.begin() + 400 * 32, kWhole.end());
const Bytes kMiddle(kWhole.begin() + 100 * 32, kWhole.begin() + 600 * 32);

INSTANTIATE_TEST_SUITE_P(
    Cases, BookFlightJoin,
    ::testing::Values(
        JoinCase{"Whole", {kWhole}, 1, 600},
        JoinCase{"InHalves", {kFirstHalf, kSecondHalf}, 1, 600},
        JoinCase{"LaterHalfFirst", {kSecondHalf, kFirstHalf}, 1, 600},
        JoinCase{"EndsThenMiddle",
                 {Bytes(kWhole.begin(), kWhole.begin() + 100 * 32),
                  Bytes(kWhole.begin() + 600 * 32, kWhole.end()), kMiddle},
                 1,
                 600},
        JoinCase{"AgainChangesNothing", {kWhole, kWhole}, 1, 600},
        JoinCase{"GapOfElevenMinutes", {kWhole, flight(T + 760 + 660, kCircuit)}, 2, 1200}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BookFlights, VehicleHasNoTakeoffsAndBackAgain) {
    TempDir dir;
    writeBytes("raw.dat", flight(T, kCircuit));
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3A", "raw.dat"}).status, 0);

    const Outcome vehicle =
        runBook({"device", "4B:56:02:1F:3A", "--kind", "vehicle", "--name", "Van"});
    ASSERT_EQ(vehicle.status, 0) << vehicle.err;
    // A vehicle's trips are drives: listed for the logger, never among the flights.
    EXPECT_EQ(parse(runBook({"flights", "--json"}))["flights"].Size(), 0U);
    rapidjson::Document json = parse(runBook({"flights", "--device", "4B:56:02:1F:3A", "--json"}));
    ASSERT_EQ(json["flights"].Size(), 1U);
    const auto& asVehicle = json["flights"][0];
    EXPECT_EQ(str(asVehicle["kind"]), "drive");
    EXPECT_EQ(str(asVehicle["name"]), "Van");
    EXPECT_TRUE(asVehicle["takeoff"].IsNull());
    EXPECT_TRUE(asVehicle["takeoff_place"].IsNull());
    EXPECT_TRUE(asVehicle["landing"].IsNull());
    EXPECT_EQ(asVehicle["landings"].GetInt(), 0);
    EXPECT_EQ(asVehicle["air_time_s"].GetInt(), 0);
    EXPECT_EQ(asVehicle["engine_time_s"].GetInt(), 720);

    // A take-off speed above every record's: an aircraft that never flew, its run a ground run.
    ASSERT_EQ(runBook({"device", "4B:56:02:1F:3A", "--kind", "aircraft", "--takeoff-speed", "120"})
                  .status,
              0);
    json = parse(runBook({"flights", "--ground", "--json"}));
    ASSERT_EQ(json["flights"].Size(), 1U);
    EXPECT_EQ(json["flights"][0]["landings"].GetInt(), 0);
    ASSERT_EQ(runBook({"device", "4B:56:02:1F:3A", "--takeoff-speed", "40"}).status, 0);
    json = parse(runBook({"flights", "--json"}));
    EXPECT_EQ(json["flights"][0]["landings"].GetInt(), 1);
    EXPECT_EQ(json["flights"][0]["air_time_s"].GetInt(), 600);

    const Outcome list = runBook({"device"});
    EXPECT_NE(list.out.find("Van"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("aircraft"), std::string::npos) << list.out;

    EXPECT_EQ(runBook({"device", "00:00:00:00:00", "--kind", "vehicle"}).status, 1);
    EXPECT_EQ(runBook({"device", "4B:56:02:1F:3A", "--kind", "boat"}).status, 2);
    EXPECT_EQ(runBook({"device", "--kind", "vehicle"}).status, 2);
}

// A take-off at a position the exports leave out (its GPS altitude is out of range) has its time
// but no place, as its map has no point there; the landing keeps its place.
TEST(BookFlights, TakeoffWithoutUsablePositionHasNoPlace) {
    TempDir dir;
    writeBytes("raw.dat", flight(T, kCircuit, {55, 75}));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    const rapidjson::Document json = parse(runBook({"flights", "--json", "--utc"}));
    const auto& first = json["flights"][0];
    EXPECT_EQ(str(first["takeoff"]), "2025-06-14T06:11:00Z");
    EXPECT_TRUE(first["takeoff_place"].IsNull());
    EXPECT_EQ(str(first["landing_place"]).substr(0, 8), "47.2668N");
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM flights WHERE takeoff_lat IS NULL"), 1);
}

TEST(BookFlights, ImportedAirportsNameTakeoffAndLanding) {
    TempDir dir;
    writeBytes("raw.dat", flight(T, kCircuit));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    // A copy beside the book: under wine the fixture's POSIX path is no path of Windows.
    writeBytes("airports.csv", testsupport::readBytes(KV_TEST_DATA "/ourairports_sample.csv"));
    const Outcome places = runBook({"places", "import", "airports.csv"});
    ASSERT_EQ(places.status, 0) << places.err;

    rapidjson::Document json = parse(runBook({"flights", "--json"}));
    EXPECT_EQ(str(json["flights"][0]["takeoff_place"]), "Innsbruck Airport (LOWI)");
    EXPECT_EQ(str(json["flights"][0]["landing_place"]), "Innsbruck Airport (LOWI)");

    // Flights imported after the places are named at once; a second import of the same places
    // keeps one of each.
    writeBytes("later.dat", flight(T + 86400, kCircuit));
    ASSERT_EQ(runBook({"import", "later.dat"}).status, 0);
    ASSERT_EQ(runBook({"places", "import", "airports.csv"}).status, 0);
    json = parse(runBook({"flights", "--json"}));
    EXPECT_EQ(str(json["flights"][1]["takeoff_place"]), "Innsbruck Airport (LOWI)");
    const std::int64_t held = query("book.sqlite", "SELECT count(*) FROM places");
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM places WHERE ident = 'LOWI'"), 1);
    EXPECT_GT(held, 0);

    std::ofstream("bad.csv") << "city,x,y\nA,1,2\n";
    EXPECT_EQ(runBook({"places", "import", "bad.csv"}).status, 1);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM places"), held);
    // A file that cannot be read is named with the reason.
    const Outcome missing = runBook({"places", "import", "missing.csv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kvbook: cannot read missing.csv: No such file or directory\n");
    std::filesystem::create_directory("folder.csv");
    EXPECT_EQ(runBook({"places", "import", "folder.csv"}).err,
              "kvbook: cannot read folder.csv: Is a directory\n");
}

// A take-off or landing is named only from a position that every export takes: with the GPS
// altitude out of range around the take-off and the landing, the flight has no place (and no
// position) at either end.
TEST(BookFlights, PlacesOnlyFromUsablePositions) {
    TempDir dir;
    Bytes records = flight(T, kCircuit);
    for (std::size_t at = 0; at < records.size(); at += 32) {
        if (at / 32 >= 80 && at / 32 < 640) continue;
        records[at + 14] = 0x4E; // AltitudeGPS 20000 m, above any the exports take
        records[at + 15] = 0x20;
    }
    writeBytes("raw.dat", records);
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM flights"), 1);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM flights WHERE takeoff IS NOT NULL AND "
                                   "takeoff_place IS NULL AND landing_place IS NULL AND "
                                   "takeoff_lat IS NULL"),
              1);
}

TEST(BookFlights, CsvIsReadBackByPythonsCsvModule) {
    TempDir dir;
    writeBytes("raw.dat", flight(T, kCircuit) + flight(T + 7200, {{30, 0, 2000}, {20, 100, 2400}}));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    ASSERT_EQ(runBook({"device", "unknown", "--name", "D-EKVA, \"Kiwi\""}).status, 0);
    const Outcome csv = runBook({"flights", "--csv", "--utc"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::ofstream("flights.csv", std::ios::binary) << csv.out;
    std::ofstream("check.py")
        << "import csv, sys\n"
           "rows = list(csv.DictReader(open('flights.csv', newline='')))\n"
           "assert len(rows) == 3, rows\n"
           "one, two, total = rows\n"
           "assert one['number'] == '1' and one['name'] == 'D-EKVA, \"Kiwi\"', one\n"
           "assert one['takeoff_utc'] == '2025-06-14T06:11:00Z', one\n"
           "assert one['takeoff_local'].startswith('2025-06-14T'), one\n"
           "assert one['air_time_min'] == '10.0' and one['air_time_hmm'] == '0:10', one\n"
           "assert one['engine_time_min'] == '12.0' and one['engine_time_hmm'] == '0:12', one\n"
           "assert one['landing_seen'] == 'true' and one['landings'] == '1', one\n"
           "assert two['landing_seen'] == 'false' and two['landings'] == '1', two\n"
           "assert two['landing_utc'] == '2025-06-14T08:10:49Z', two\n"
           "assert total['number'] == 'total' and total['landings'] == '2', total\n"
           "assert total['engine_time_hmm'] == '0:13', total\n"
           "assert abs(float(total['distance_m']) - float(one['distance_m']) - "
           "float(two['distance_m'])) < 0.2, total\n"
           "print('ok')\n";
#ifndef _WIN32
    // Python is the Linux machine's; the Windows programs' suite runs under wine without it.
    EXPECT_EQ(std::system("python3 check.py > check.out 2>&1"), 0)
        << testsupport::readFile("check.out") << csv.out;
#endif
}

TEST(BookFlights, TimeRangeAndDeviceKeepNumbersAndTotalsSumPerLogger) {
    TempDir dir;
    writeBytes("a.dat", flight(T, kCircuit) + flight(T + 86400, kCircuit));
    writeBytes("b.dat", flight(T + 3600, kCircuit));
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:00:0A", "a.dat"}).status, 0);
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:00:0B", "b.dat"}).status, 0);

    rapidjson::Document json = parse(runBook(
        {"flights", "--json", "--utc", "--since", "2025-06-15", "--device", "4B:56:02:00:0A"}));
    ASSERT_EQ(json["flights"].Size(), 1U);
    EXPECT_EQ(json["flights"][0]["number"].GetInt(), 2);
    json = parse(runBook({"flights", "--json", "--utc", "--until", "2025-06-14T07:00"}));
    ASSERT_EQ(json["flights"].Size(), 1U);

    const Outcome totals = runBook({"totals", "--json"});
    ASSERT_EQ(totals.status, 0) << totals.err;
    json = parse(totals);
    ASSERT_EQ(json["loggers"].Size(), 2U);
    EXPECT_EQ(str(json["loggers"][0]["device"]), "4B:56:02:00:0A");
    EXPECT_EQ(json["loggers"][0]["totals"]["flights"].GetInt(), 2);
    EXPECT_EQ(json["loggers"][0]["totals"]["air_time_s"].GetInt(), 1200);
    EXPECT_TRUE(json["loggers"][0]["running_time_s"].IsNull());
    EXPECT_EQ(json["loggers"][1]["totals"]["flights"].GetInt(), 1);
    EXPECT_EQ(json["totals"]["flights"].GetInt(), 3);
    EXPECT_EQ(json["totals"]["engine_time_s"].GetInt(), 3 * 720);

    EXPECT_EQ(runBook({"flights", "--device", "4B:56:02:00:0C"}).status, 1);
    EXPECT_EQ(runBook({"flights", "--since", "yesterday"}).status, 2);
    EXPECT_EQ(runBook({"flights", "--json", "--csv"}).status, 2);
}

TEST(BookFlights, ReportIsOnePageWithEveryFlight) {
    TempDir dir;
    writeBytes("raw.dat", flight(T, kCircuit) + flight(T + 86400 * 40, kCircuit));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    const Outcome report = runBook({"report", "-o", "out", "--utc"});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = testsupport::readFile("out/index.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_NE(page.find("id=\"flight-1\""), std::string::npos);
    EXPECT_NE(page.find("id=\"flight-2\""), std::string::npos);
    EXPECT_NE(page.find("<svg class=\"map\""), std::string::npos); // the trip report's map
    EXPECT_NE(page.find("2025-07"), std::string::npos);            // the second month's bars
    EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg"));
    EXPECT_FALSE(std::filesystem::exists("out/index.html.tmp"));
}

// Kept books of every earlier version, upgraded in place in one transaction: the records stay, the
// flights are computed anew (the kept logger's three trips never took off: ground runs), the
// places, pilots, settings and the pilot's notes stay, kept notes by nobody known, and every kept
// download gets its own id. A note written after the upgrade names its author.
TEST(BookFlights, BooksOfEarlierVersionsAreUpgradedInPlace) {
    struct Kept {
        const char* file;
        std::int64_t version, places, notes, handFlights, pilots, settings;
    };
    for (const Kept& kept :
         {Kept{"book_v1.sqlite", 1, 0, 0, 0, 0, 0}, Kept{"book_v2.sqlite", 2, 1, 0, 0, 0, 0},
          Kept{"book_v5.sqlite", 5, 1, 1, 0, 0, 0}, Kept{"book_v6.sqlite", 6, 1, 2, 1, 1, 1}}) {
        SCOPED_TRACE(kept.file);
        TempDir dir;
        std::filesystem::copy_file(std::string(KV_TEST_DATA "/") + kept.file, "old.sqlite");
        EXPECT_EQ(query("old.sqlite", "PRAGMA user_version"), kept.version);
        const Outcome list = runBook({"flights", "--json"}, "old.sqlite");
        ASSERT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(query("old.sqlite", "PRAGMA user_version"), book::kSchemaVersion);
        const rapidjson::Document json = parse(list);
        EXPECT_EQ(json["totals"]["flights"].GetInt(), kept.handFlights);
        const rapidjson::Document ground =
            parse(runBook({"flights", "--ground", "--json"}, "old.sqlite"));
        ASSERT_EQ(ground["flights"].Size(), 3U);
        EXPECT_EQ(str(ground["flights"][0]["device"]), "4B:56:02:1F:3A");
        EXPECT_EQ(str(ground["flights"][0]["key"]).substr(0, 15), "4B:56:02:1F:3A@");
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM records"), 401);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM downloads"), 1);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM places"), kept.places);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM notes WHERE author IS NULL"),
                  kept.notes);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM notes"), kept.notes);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM pilots"), kept.pilots);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM settings"), kept.settings);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM downloads WHERE length(uid) = 32"), 1);
        EXPECT_EQ(runBook({"check"}, "old.sqlite").status, 0);
        // Every flight and ground run got its engine figures in the same upgrade.
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM flight_engine"), 3);
        const std::string second = str(ground["flights"][1]["key"]);
        ASSERT_EQ(
            runBook({"flight", second, "--remarks", "after the upgrade"}, "old.sqlite").status, 0);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM notes WHERE author = '" +
                                          platform::loginName() + "' AND key = '" + second + "'"),
                  1);
        EXPECT_EQ(query("old.sqlite", "SELECT count(*) FROM notes WHERE author IS NULL"),
                  kept.notes);
        // The number of a removed download is not given again.
        writeBytes("new.dat", points(0, 9));
        ASSERT_EQ(runBook({"import", "new.dat"}, "old.sqlite").status, 0);
        ASSERT_EQ(runBook({"downloads", "remove", "2"}, "old.sqlite").status, 0);
        const Outcome again = runBook({"import", "new.dat"}, "old.sqlite");
        EXPECT_NE(again.out.find("Download 3:"), std::string::npos) << again.out;
        EXPECT_EQ(query("old.sqlite", "SELECT count(DISTINCT uid) FROM downloads"), 2);
    }
}

} // namespace
