// SPDX-License-Identifier: GPL-2.0-or-later
// The logbook figures of made-up flights at the edges of every rule: take-off and landing runs,
// touch-and-goes, engine run-ups, gaps in the records, flights ending in the air, vehicles.
#include <gtest/gtest.h>

#include <vector>

#include "logbook/flightlog.h"

namespace {

using logbook::FlightLog;
using logbook::FlightLogBuilder;
using logbook::LoggerKind;

// This is the time of the first record, and at() reports events relative to it.
constexpr std::uint32_t kStart = 1750000000U;

// `records` point records one second apart at `speed` km/h and `rpm`, `gapBefore` seconds after
// the previous segment's last record (1 for none).
struct Segment {
    unsigned records;
    std::uint8_t speed;
    std::uint16_t rpm;
    // A value above 1 leaves gapBefore - 1 seconds without records before the segment starts.
    std::uint32_t gapBefore = 1;
};

// Time starts one second before kStart, so the first record lands exactly on kStart. Latitude
// grows by 0.0001 per record, so an event's position tells which record it was taken from.
FlightLog logOf(const std::vector<Segment>& flight, LoggerKind kind = LoggerKind::Aircraft) {
    FlightLogBuilder builder(kind, logbook::DEFAULT_TAKEOFF_SPEED_KMH);
    std::uint32_t time = kStart - 1;
    float lat = 47.0F;
    for (const Segment& segment : flight) {
        time += segment.gapBefore - 1;
        for (unsigned i = 0; i < segment.records; ++i) {
            records::KVdata point;
            point.speed = segment.speed;
            point.RPM = segment.rpm;
            point.lat = lat;
            point.lon = 11.0F;
            lat += 0.0001F;
            builder.add(++time, point);
        }
    }
    return builder.result();
}

std::int64_t at(const std::optional<logbook::FlightEvent>& event) {
    // An absent event gives -1, which matches the -1 used in the cases for none.
    return event ? std::int64_t{event->time} - kStart : -1;
}

struct Case {
    const char* name;
    std::vector<Segment> flight;
    LoggerKind kind;
    // Expected, in seconds after the first record (-1: none).
    std::int64_t takeoff, landing;
    unsigned landings;
    bool landingSeen;
    std::int64_t airTime, engineStart, engineStop, engineTime;
};

// Taxi at 10 km/h with the engine running, the take-off run at 60 km/h, the ground roll at 5 km/h.
// Expected: take-off, landing, landings, seen, air time, engine start, stop, time.
// clang-format off
const std::vector<Case> kCases = {
    {"take-off run of 9 s is no take-off",
     {{20, 10, 2000}, {10, 60, 2500}, {40, 5, 2000}}, LoggerKind::Aircraft,
     -1, -1, 0, true, 0, 0, 69, 69},
    {"take-off run of 10 s takes off at its first record",
     {{20, 10, 2000}, {11, 60, 2500}, {31, 5, 2000}}, LoggerKind::Aircraft,
     20, 31, 1, true, 11, 0, 61, 61},
    {"landing roll of 29 s lands at the last record, unseen",
     {{20, 10, 2000}, {11, 60, 2500}, {30, 5, 2000}}, LoggerKind::Aircraft,
     20, 60, 1, false, 40, 0, 60, 60},
    {"landing roll of 30 s lands at its first record",
     {{20, 10, 2000}, {11, 60, 2500}, {31, 5, 2000}}, LoggerKind::Aircraft,
     20, 31, 1, true, 11, 0, 61, 61},
    {"touch-and-go counts as a landing",
     {{11, 60, 2500}, {31, 5, 2000}, {11, 60, 2500}, {31, 5, 2000}}, LoggerKind::Aircraft,
     0, 53, 2, true, 22, 0, 83, 83},
    {"engine run-up before take-off: engine from the run-up, air from the take-off run",
     {{10, 0, 0}, {60, 0, 1800}, {11, 60, 2500}, {31, 5, 2000}, {40, 0, 0}}, LoggerKind::Aircraft,
     70, 81, 1, true, 11, 10, 112, 102},
    {"a gap in the records counts toward neither air nor engine time",
     {{11, 60, 2500}, {20, 90, 2500}, {20, 90, 2500, 121}, {31, 5, 2000}}, LoggerKind::Aircraft,
     0, 171, 1, true, 30 + 19 + 1, 0, 201, 30 + 19 + 1 + 30},
    {"a gap breaks a take-off run",
     {{6, 60, 2500}, {6, 60, 2500, 100}}, LoggerKind::Aircraft,
     -1, -1, 0, true, 0, 0, 110, 10},
    {"flight ending in the air lands at its last record",
     {{11, 60, 2500}, {100, 120, 2500}}, LoggerKind::Aircraft,
     0, 110, 1, false, 110, 0, 110, 110},
    {"engine: a quiet run of 29 s does not stop it, 30 s does",
     {{10, 0, 1000}, {30, 0, 0}, {10, 0, 1000}, {31, 0, 0}}, LoggerKind::Vehicle,
     -1, -1, 0, true, 0, 0, 50, 50},
    {"engine: a run of 4 s does not start it, 5 s does",
     {{5, 0, 1000}, {40, 0, 0}, {6, 0, 1000}}, LoggerKind::Vehicle,
     -1, -1, 0, true, 0, 45, 50, 5},
    {"a vehicle has no take-offs, landings or air time",
     {{11, 60, 2500}, {31, 5, 2000}}, LoggerKind::Vehicle,
     -1, -1, 0, true, 0, 0, 41, 41},
};
// clang-format on

TEST(FlightLog, RulesAtTheirEdges) {
    // For example, in the second case 20 taxi records put the take-off run's first record at 20 s.
    // The roll starts at 20 + 11 = 31 s, which is both the landing and the end of 11 s of air
    // time.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const FlightLog log = logOf(c.flight, c.kind);
        EXPECT_EQ(at(log.takeoff), c.takeoff);
        EXPECT_EQ(at(log.landing), c.landing);
        EXPECT_EQ(log.landings, c.landings);
        EXPECT_EQ(log.landingSeen, c.landingSeen);
        EXPECT_EQ(log.airTime_s, c.airTime);
        EXPECT_EQ(at(log.engineStart), c.engineStart);
        EXPECT_EQ(at(log.engineStop), c.engineStop);
        EXPECT_EQ(log.engineTime_s, c.engineTime);
    }
}

TEST(FlightLog, EventsCarryThePositionOfTheirRecord) {
    const FlightLog log = logOf({{20, 10, 2000}, {11, 60, 2500}, {31, 5, 2000}});
    ASSERT_TRUE(log.takeoff);
    // The take-off is the 21st record (index 20), so its latitude is 47 + 20 × 0.0001 and its
    // longitude stays fixed.
    EXPECT_FLOAT_EQ(log.takeoff->lat, 47.0F + 20 * 0.0001F);
    EXPECT_FLOAT_EQ(log.takeoff->lon, 11.0F);
}

TEST(FlightLog, NoRecordsNoFigures) {
    // A builder that receives no records gives no events and zero figures.
    const FlightLog log = FlightLogBuilder(LoggerKind::Aircraft, 40).result();
    EXPECT_FALSE(log.takeoff || log.landing || log.engineStart || log.engineStop);
    EXPECT_EQ(log.landings, 0U);
    EXPECT_EQ(log.engineTime_s + log.airTime_s, 0);
}

} // namespace
