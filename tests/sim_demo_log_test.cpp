// SPDX-License-Identifier: GPL-2.0-or-later
// The demo logs as a logger would have written them: one point record a second while the aircraft
// logger is on, status records among them, the erased remainder; positions, speeds, courses,
// altitudes and vario that agree with each other; the car's two drives; the demo's places file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/sim.h"
#include "tests/sim_demo_support.h"

namespace {

using demotest::Memory;
using demotest::Point;

// The point records split where they lie more than `gap` seconds apart.
std::vector<std::vector<Point>> split(const std::vector<Point>& points, std::uint32_t gap) {
    std::vector<std::vector<Point>> parts;
    for (const Point& p : points) {
        if (parts.empty() || p.time - parts.back().back().time > gap) parts.emplace_back();
        parts.back().push_back(p);
    }
    return parts;
}

TEST(SimDemoLog, OneRecordASecondWhileTheLoggerIsOnAndTheRestErased) {
    const std::vector<std::uint8_t> log = sim::demoLog();
    ASSERT_EQ(log.size(), sim::LOG_SIZE);
    EXPECT_EQ(log, sim::demoLog()) << "deterministic";
    const Memory memory = demotest::read(log);
    EXPECT_TRUE(memory.statusFirst) << "the logger notes its power-on first";
    EXPECT_TRUE(std::all_of(log.begin() + static_cast<std::ptrdiff_t>(memory.used), log.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));

    // Each time the master switch was on is one unbroken second-by-second recording.
    const auto& recordings = sim::demoPlan().recordings;
    const auto parts = split(memory.points, 1);
    ASSERT_EQ(parts.size(), recordings.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].front().time, recordings[i].first);
        EXPECT_EQ(parts[i].back().time, recordings[i].last);
        EXPECT_EQ(parts[i].size(), recordings[i].last - recordings[i].first + 1);
        const auto statusAt = [&](std::uint32_t time, unsigned event) {
            return std::any_of(memory.statuses.begin(), memory.statuses.end(),
                               [&](const auto& s) { return s.time == time && s.event == event; });
        };
        EXPECT_TRUE(statusAt(recordings[i].first - 1, 1)) << "power on before recording " << i;
        EXPECT_TRUE(statusAt(recordings[i].last + 1, 2)) << "power off after recording " << i;
    }
    EXPECT_GT(memory.statuses.size(), 2 * recordings.size()) << "status records while recording";
    // kvlogs' trips, split at gaps of more than 600 s: the coffee at Sandown splits the morning,
    // the refuelling does not.
    EXPECT_EQ(split(memory.points, 600).size(), 2u);
    const std::uint32_t june14 = 1749859200;
    EXPECT_GE(memory.points.front().time, june14 + 5 * 3600);
    EXPECT_LT(memory.points.back().time, june14 + 10 * 3600);
}

// Over every ten seconds the distance between the positions is what the speeds give, the change
// of altitude what the vario gives; the course points where the aircraft went.
TEST(SimDemoLog, PositionsSpeedsCoursesAndAltitudesAgree) {
    const Memory memory = demotest::read(sim::demoLog());
    const std::vector<Point>& p = memory.points;
    unsigned windows = 0;
    for (std::size_t i = 0; i + 10 < p.size(); ++i) {
        if (p[i + 10].time - p[i].time != 10) continue;
        ++windows;
        double flown = 0, bySpeed = 0;
        int byVario = 0;
        for (std::size_t k = i; k < i + 10; ++k) {
            flown += demotest::metresBetween(p[k], p[k + 1]);
            bySpeed += (p[k].speed + p[k + 1].speed) / 2.0 / 3.6;
            byVario += p[k + 1].vario;
        }
        ASSERT_NEAR(flown, bySpeed, 3 + 0.03 * bySpeed) << "at " << p[i].time;
        // The vario is stored in whole metres a second: at most half a metre off each second.
        ASSERT_LE(std::abs(byVario - (p[i + 10].altitude - p[i].altitude)), 6) << p[i].time;
    }
    EXPECT_GT(windows, 5000u);
    for (std::size_t i = 1; i < p.size(); ++i) {
        const Point& a = p[i - 1];
        const Point& b = p[i];
        if (b.time - a.time != 1) continue;
        ASSERT_LE(std::abs(b.altitude - a.altitude - (a.vario + b.vario) / 2.0), 1.5) << b.time;
        ASSERT_LE(std::abs(b.gpsAltitude - b.altitude), 8) << b.time;
        if (b.speed == 0) {
            ASSERT_LT(demotest::metresBetween(a, b), 0.5) << "at rest " << b.time;
        }
        if (b.speed < 30) continue;
        const double north = (b.lat - a.lat) * 111195.0;
        const double east = (b.lon - a.lon) * 111195.0 * std::cos(demotest::radians(a.lat));
        const double bearing = std::atan2(east, north) * 180 / demotest::PI;
        const double off = std::remainder(bearing - b.course, 360.0);
        ASSERT_LE(std::abs(off), 6.0) << "course at " << b.time;
    }
}

TEST(SimDemoLog, EngineTemperaturesFuelAndSatellitesArePlausible) {
    const Memory memory = demotest::read(sim::demoLog());
    for (const Point& p : memory.points) {
        ASSERT_TRUE(p.rpm == 0 || (p.rpm >= 1300 && p.rpm <= 5800)) << p.time;
        ASSERT_GE(p.t1, 10);
        ASSERT_LE(p.t1, 115);
        ASSERT_LE(p.t2, 110);
        ASSERT_GE(p.tz, 5);
        ASSERT_LE(p.tz, 25);
        ASSERT_GE(p.satellites, 4u);
        ASSERT_LE(p.speed, 160u);
    }
    const auto parts = split(memory.points, 1);
    for (const auto& part : parts)
        EXPECT_LE(part.back().fuel, part.front().fuel) << "fuel is burnt, never added in flight";
    EXPECT_GT(parts.back().front().fuel, parts[parts.size() - 2].back().fuel + 30)
        << "refuelled before the last engine run";
}

// The car: two drives two seconds a record, to the airfield's car park and home again.
TEST(SimDemoLog, TheVehicleLogIsTheDriveToTheAirfieldAndHome) {
    const std::vector<std::uint8_t> log = sim::demoVehicleLog();
    ASSERT_EQ(log.size(), sim::LOG_SIZE);
    const Memory memory = demotest::read(log);
    const auto drives = split(memory.points, 600);
    const auto& planned = sim::demoDrives();
    ASSERT_EQ(drives.size(), 2u);
    ASSERT_EQ(planned.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(drives[i].front().time, planned[i].first);
        EXPECT_EQ(drives[i].back().time, planned[i].last);
        EXPECT_LT(drives[i].back().fuel, drives[i].front().fuel);
        for (std::size_t k = 1; k < drives[i].size(); ++k) {
            const Point& a = drives[i][k - 1];
            const Point& b = drives[i][k];
            ASSERT_EQ(b.time - a.time, 2u);
            EXPECT_NEAR(demotest::metresBetween(a, b), (a.speed + b.speed) / 3.6, 4.0) << b.time;
            EXPECT_LE(b.speed, 110u);
        }
    }
    EXPECT_LT(demotest::metresFrom(drives[0].back(), sim::DEMO_POPHAM), 500) << "parked there";
    EXPECT_LT(demotest::metresFrom(drives[1].front(), sim::DEMO_POPHAM), 500);
    EXPECT_GT(demotest::metresFrom(drives[0].front(), sim::DEMO_POPHAM), 8000) << "home";
    const auto& flights = sim::demoPlan().recordings;
    EXPECT_LT(drives[0].back().time, flights.front().first) << "driven there before the flying";
    EXPECT_GT(drives[1].front().time, flights.back().last) << "and home after it";
    EXPECT_GT(memory.statuses.size(), 4u);
}

// The places file the demo imports names the plan's airfields with their OurAirports data.
TEST(SimDemoLog, TheDemoPlacesFileHoldsThePlansAirfields) {
    std::ifstream in(std::string(KV_TEST_DATA) + "/demo_airports.csv");
    ASSERT_TRUE(in) << "tests/data/demo_airports.csv";
    std::string line;
    unsigned found = 0;
    while (std::getline(in, line)) {
        line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        for (const sim::DemoAirfield* field : {&sim::DEMO_POPHAM, &sim::DEMO_SANDOWN}) {
            if (fields.size() < 7 || fields[1] != field->ident) continue;
            ++found;
            EXPECT_EQ(fields[3], field->name);
            EXPECT_DOUBLE_EQ(std::stod(fields[4]), field->lat);
            EXPECT_DOUBLE_EQ(std::stod(fields[5]), field->lon);
            EXPECT_EQ(std::stoi(fields[6]), field->elevationFt);
        }
    }
    EXPECT_EQ(found, 2u);
}

TEST(SimDemoLog, HealthyLoggerServesTheDemoLog) {
    sim::reset({});
    EXPECT_EQ(sim::logMemory(), sim::demoLog());
    sim::Scenario custom;
    custom.log = {1, 2, 3};
    sim::reset(custom);
    ASSERT_EQ(sim::logMemory().size(), sim::LOG_SIZE);
    EXPECT_EQ(sim::logMemory()[2], 3);
    EXPECT_EQ(sim::logMemory()[3], 0xFF);
}

} // namespace
