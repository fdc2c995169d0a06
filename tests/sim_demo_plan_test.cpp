// SPDX-License-Identifier: GPL-2.0-or-later
// The numbers the demo log was made with, checked against its records: each flight's engine start
// and stop, first movement and final rest, take-offs, touch-and-goes and full stops happened
// where and as the plan says, and the ground run never left the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "sim/sim.h"
#include "tests/sim_demo_support.h"

namespace {

using demotest::Point;

class SimDemoPlan : public testing::Test {
  protected:
    const Point& at(std::uint32_t time) const {
        const auto it = points.find(time);
        EXPECT_NE(it, points.end()) << "no record at " << time;
        return it == points.end() ? points.begin()->second : it->second;
    }
    bool recorded(std::uint32_t time) const { return points.count(time) != 0; }
    // Every record from `from` to `to` (both included) meets `condition`.
    template <typename Condition>
    bool all(std::uint32_t from, std::uint32_t to, Condition condition) const {
        for (std::uint32_t t = from; t <= to; ++t)
            if (recorded(t) && !condition(at(t))) return false;
        return true;
    }

    const sim::DemoPlan& plan = sim::demoPlan();
    const std::map<std::uint32_t, Point> points =
        demotest::byTime(demotest::read(sim::demoLog()).points);
};

// The story: three circuits at Popham, to Sandown with a passenger, back, then a taxi to the
// hangar after refuelling.
TEST_F(SimDemoPlan, TheMorningIsThreeFlightsAndAGroundRun) {
    struct Expected {
        const sim::DemoAirfield* from;
        const sim::DemoAirfield* to;
        std::size_t takeoffs, touchAndGoes, fullStops;
    };
    const Expected expected[] = {{&sim::DEMO_POPHAM, &sim::DEMO_POPHAM, 3, 2, 1},
                                 {&sim::DEMO_POPHAM, &sim::DEMO_SANDOWN, 1, 0, 1},
                                 {&sim::DEMO_SANDOWN, &sim::DEMO_POPHAM, 1, 0, 1}};
    ASSERT_EQ(plan.flights.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const sim::DemoFlight& f = plan.flights[i];
        EXPECT_EQ(f.from, expected[i].from);
        EXPECT_EQ(f.to, expected[i].to);
        EXPECT_EQ(f.takeoffs.size(), expected[i].takeoffs);
        EXPECT_EQ(f.touchAndGoes.size(), expected[i].touchAndGoes);
        EXPECT_EQ(f.fullStops.size(), expected[i].fullStops);
        EXPECT_LT(f.engineStart, f.firstMovement);
        EXPECT_LT(f.firstMovement, f.takeoffs.front());
        EXPECT_LT(f.fullStops.back(), f.finalRest);
        EXPECT_LT(f.finalRest, f.engineStop);
    }
    ASSERT_EQ(plan.groundRuns.size(), 1u);
    EXPECT_EQ(plan.groundRuns[0].at, &sim::DEMO_POPHAM);
    EXPECT_GT(plan.groundRuns[0].engineStart, plan.flights.back().engineStop);
    // The passenger boards at Popham with the engine off and the logger on; at Sandown the logger
    // is off over coffee.
    EXPECT_GE(plan.flights[1].engineStart - plan.flights[0].engineStop, 180u);
    EXPECT_GE(plan.flights[2].engineStart - plan.flights[1].engineStop, 1800u);
}

TEST_F(SimDemoPlan, EnginesStartAndStopWhereThePlanSays) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const auto& f : plan.flights)
        runs.emplace_back(f.engineStart, f.engineStop);
    for (const auto& g : plan.groundRuns)
        runs.emplace_back(g.engineStart, g.engineStop);
    for (const auto& [start, stop] : runs) {
        EXPECT_EQ(at(start - 1).rpm, 0u) << start;
        EXPECT_TRUE(all(start, stop - 1, [](const Point& p) { return p.rpm >= 1300; })) << start;
        // Stopped for 30 s or more before the logger goes off or the engine starts again.
        EXPECT_TRUE(all(stop, stop + 29, [](const Point& p) { return p.rpm == 0; })) << stop;
        EXPECT_TRUE(recorded(stop + 29)) << stop;
    }
}

TEST_F(SimDemoPlan, TakeOffsTouchAndGoesAndFullStopsAreInTheRecords) {
    for (const sim::DemoFlight& f : plan.flights) {
        EXPECT_GE(at(f.firstMovement).speed, 5u);
        EXPECT_LT(at(f.firstMovement - 1).speed, 5u);
        EXPECT_EQ(at(f.finalRest).speed, 0u);
        EXPECT_TRUE(all(f.finalRest, f.engineStop, [](const Point& p) { return p.speed == 0; }));
        std::vector<std::uint32_t> landings = f.touchAndGoes;
        landings.insert(landings.end(), f.fullStops.begin(), f.fullStops.end());
        std::sort(landings.begin(), landings.end());
        ASSERT_EQ(landings.size(), f.takeoffs.size());
        for (std::size_t i = 0; i < landings.size(); ++i) {
            const std::uint32_t up = f.takeoffs[i];
            const std::uint32_t down = landings[i];
            const sim::DemoAirfield& from = i == 0 ? *f.from : *f.to;
            const sim::DemoAirfield& to = i + 1 == landings.size() ? *f.to : *f.from;
            // Lift-off at flying speed from the field's level, then a climb.
            EXPECT_GE(at(up).speed, 60u);
            EXPECT_LE(std::abs(at(up - 1).altitude - demotest::elevationM(from)), 1);
            EXPECT_GT(at(up + 30).altitude, demotest::elevationM(from) + 60);
            EXPECT_LT(demotest::metresFrom(at(up), from), 1500);
            // In the air at circuit height or above, then down at the field's level.
            int highest = 0;
            for (std::uint32_t t = up; t < down; ++t)
                highest = std::max(highest, at(t).altitude - demotest::elevationM(to));
            EXPECT_GT(highest, 250);
            EXPECT_EQ(at(down).altitude, demotest::elevationM(to));
            EXPECT_EQ(at(down).vario, 0);
            EXPECT_GT(at(down - 30).altitude, demotest::elevationM(to) + 30);
            EXPECT_LT(demotest::metresFrom(at(down), to), 1500);
        }
        for (const std::uint32_t down : f.touchAndGoes) {
            // A real touch-and-go: a few seconds' roll at speed, then the next take-off.
            const auto next = *std::upper_bound(f.takeoffs.begin(), f.takeoffs.end(), down);
            EXPECT_GE(next - down, 6u);
            EXPECT_LE(next - down, 12u);
            EXPECT_TRUE(all(down, next, [](const Point& p) { return p.speed >= 50; }));
        }
        for (const std::uint32_t down : f.fullStops) {
            // Slowed to a taxi within half a minute and never as fast again before the stop.
            EXPECT_TRUE(all(down + 30, f.engineStop, [](const Point& p) { return p.speed < 20; }));
        }
    }
}

TEST_F(SimDemoPlan, TheGroundRunStaysOnTheGround) {
    for (const sim::DemoGroundRun& g : plan.groundRuns) {
        const int ground = demotest::elevationM(*g.at);
        EXPECT_TRUE(all(g.engineStart, g.engineStop, [&](const Point& p) {
            return p.speed < 20 && p.altitude == ground && demotest::metresFrom(p, *g.at) < 1000;
        }));
        unsigned moving = 0;
        for (std::uint32_t t = g.engineStart; t < g.engineStop; ++t)
            moving += at(t).speed >= 5 ? 1u : 0u;
        EXPECT_GT(moving, 20u) << "it taxis";
    }
}

// The engine is warm before the first take-off of the day: oil at 50 C or more.
TEST_F(SimDemoPlan, OilIsWarmAtEveryTakeOff) {
    for (const sim::DemoFlight& f : plan.flights)
        for (const std::uint32_t up : f.takeoffs)
            EXPECT_GE(at(up).t2, 50) << up;
}

} // namespace
