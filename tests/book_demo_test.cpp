// SPDX-License-Identifier: GPL-2.0-or-later
// The demo as kvbook sees it: the aircraft logger's morning, imported with the demo's places,
// gives the flights, touch-and-goes, full stops and ground runs the log was made with; the car's
// drives stay out of the aircraft's totals.
#include <gtest/gtest.h>

#include <chrono>

#include <rapidjson/document.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "sim/demo_plan.h"
#include "sim/sim.h"
#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

constexpr const char* AIRCRAFT = "4B:56:02:1F:3A";
constexpr const char* CAR = "4B:56:02:2C:71";

rapidjson::Document parse(const Outcome& outcome) {
    rapidjson::Document json;
    json.Parse(outcome.out.c_str());
    EXPECT_FALSE(json.HasParseError()) << outcome.out << outcome.err;
    return json;
}

// "2025-06-14T06:09:00Z" as UTC seconds; 0 for anything else.
std::int64_t utcSeconds(const rapidjson::Value& text) {
    if (!text.IsString()) return 0;
    const std::string s = text.GetString();
    if (s.size() != 20 || s.back() != 'Z') return 0;
    const auto number = [&s](std::size_t at, std::size_t length) {
        return std::stoi(s.substr(at, length));
    };
    const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                           std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                           std::chrono::day{static_cast<unsigned>(number(8, 2))}};
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    return days * 86400 + number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2);
}

std::string text(const rapidjson::Value& value) {
    return value.IsString() ? value.GetString() : std::string("(not a text)");
}

void importTheDemo() {
    writeBytes("aircraft.dat", sim::demoLog());
    writeBytes("car.dat", sim::demoVehicleLog());
    // Copied beside the book: CLI11 on Windows would read a path starting with "/" as an option.
    writeBytes("airports.csv", testsupport::readBytes(KV_TEST_DATA "/demo_airports.csv"));
    const Outcome places = runBook({"places", "import", "airports.csv"});
    ASSERT_EQ(places.status, 0) << places.err;
    for (const auto& [device, file] : {std::pair{AIRCRAFT, "aircraft.dat"}, {CAR, "car.dat"}}) {
        const Outcome imported = runBook({"import", "--device", device, file});
        ASSERT_EQ(imported.status, 0) << imported.err;
    }
    const Outcome car = runBook({"device", CAR, "--kind", "vehicle"});
    ASSERT_EQ(car.status, 0) << car.err;
}

TEST(KvbookDemo, FlightsLandingsAndFullStopsAreThoseTheLogWasMadeWith) {
    TempDir dir;
    importTheDemo();
    const Outcome listed = runBook({"flights", "--device", AIRCRAFT, "--json", "--utc"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const rapidjson::Document json = parse(listed);
    ASSERT_TRUE(json.HasMember("flights"));
    const auto& flights = json["flights"];
    const sim::DemoPlan& plan = sim::demoPlan();
    ASSERT_EQ(flights.Size(), plan.flights.size()) << listed.out;
    for (rapidjson::SizeType i = 0; i < flights.Size(); ++i) {
        SCOPED_TRACE(testing::Message() << "flight " << i + 1);
        const auto& got = flights[i];
        const sim::DemoFlight& made = plan.flights[i];
        ASSERT_TRUE(got.HasMember("touch_and_goes") && got.HasMember("full_stop_landings"));
        EXPECT_EQ(got["touch_and_goes"].GetInt(), static_cast<int>(made.touchAndGoes.size()));
        EXPECT_EQ(got["full_stop_landings"].GetInt(), static_cast<int>(made.fullStops.size()));
        EXPECT_EQ(got["landings"].GetInt(),
                  static_cast<int>(made.touchAndGoes.size() + made.fullStops.size()));
        EXPECT_NE(text(got["takeoff_place"]).find(made.from->ident), std::string::npos);
        EXPECT_NE(text(got["landing_place"]).find(made.to->ident), std::string::npos);
        // The take-off run starts a few seconds before the wheels leave the ground.
        const std::int64_t takeoff = utcSeconds(got["takeoff"]);
        EXPECT_LE(takeoff, made.takeoffs.front());
        EXPECT_GE(takeoff + 30, made.takeoffs.front());
        const std::int64_t landing = utcSeconds(got["landing"]);
        EXPECT_GE(landing, made.fullStops.back() - 5);
        EXPECT_LE(landing, made.fullStops.back() + 40);
        // In the air from each lift-off to the touchdown after it, within a few seconds a
        // landing: a take-off run begins before the lift-off, a touch-and-go's is seen a few
        // metres up.
        std::vector<std::uint32_t> downs = made.touchAndGoes;
        downs.insert(downs.end(), made.fullStops.begin(), made.fullStops.end());
        std::sort(downs.begin(), downs.end());
        double air = 0;
        for (std::size_t k = 0; k < downs.size(); ++k)
            air += downs[k] - made.takeoffs[k];
        EXPECT_NEAR(got["air_time_s"].GetDouble(), air, 20.0 * static_cast<double>(downs.size()));
    }
    const Outcome ground = runBook({"flights", "--ground", "--device", AIRCRAFT, "--json"});
    ASSERT_EQ(ground.status, 0) << ground.err;
    const rapidjson::Document runs = parse(ground);
    ASSERT_TRUE(runs.HasMember("flights"));
    EXPECT_EQ(runs["flights"].Size(), plan.groundRuns.size()) << ground.out;
}

// The book's totals count the aircraft's flights and landings, never the car's drives.
TEST(KvbookDemo, TheCarsDrivesAreTotalledApart) {
    TempDir dir;
    importTheDemo();
    const Outcome all = runBook({"totals", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const Outcome aircraft = runBook({"totals", "--device", AIRCRAFT, "--json"});
    ASSERT_EQ(aircraft.status, 0) << aircraft.err;
    const rapidjson::Document whole = parse(all);
    const rapidjson::Document plane = parse(aircraft);
    ASSERT_TRUE(whole.HasMember("totals") && plane.HasMember("totals")) << all.out;
    const sim::DemoPlan& plan = sim::demoPlan();
    int landings = 0;
    for (const auto& f : plan.flights)
        landings += static_cast<int>(f.touchAndGoes.size() + f.fullStops.size());
    for (const char* name : {"flights", "landings", "air_time_s"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(whole["totals"].HasMember(name) && plane["totals"].HasMember(name));
        EXPECT_EQ(whole["totals"][name].GetInt64(), plane["totals"][name].GetInt64());
    }
    EXPECT_EQ(whole["totals"]["flights"].GetInt64(), static_cast<int>(plan.flights.size()));
    EXPECT_EQ(whole["totals"]["landings"].GetInt64(), landings);
}

} // namespace
