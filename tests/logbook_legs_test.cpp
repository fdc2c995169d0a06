// SPDX-License-Identifier: GPL-2.0-or-later
// Trips cut into flights, ground runs and drives, and the take-offs, touch-and-goes and full
// stops of realistic circuits, told by ground speed and barometric altitude.
#include <gtest/gtest.h>

#include <cmath>

#include "logbook/daynight.h"
#include "logbook/legs.h"
#include "logbook/sun.h"

namespace {

using logbook::FlightKind;
using logbook::Leg;
using logbook::LoggerKind;

constexpr std::uint32_t kStart = 1750000000U;
// Home at 580 m (1903 ft), a second airfield 20 km north at 400 m.
constexpr double kHomeLat = 47.0;
constexpr double kOtherLat = 47.18;
constexpr double kHome_m = 580;
constexpr double kOther_m = 400;

// `seconds` records one second apart at `speed` and `rpm`, the altitude going from `from` to `to`
// metres; `lat` where it is (NaN: where the last segment ended); `gapBefore` seconds after the
// previous segment's last record (1 for none).
struct Segment {
    unsigned seconds;
    std::uint8_t speed;
    std::uint16_t rpm;
    double from, to;
    double lat = NAN;
    std::uint32_t gapBefore = 1;
};

std::vector<logbook::TripPoint> tripOf(const std::vector<Segment>& segments) {
    std::vector<logbook::TripPoint> trip;
    std::uint32_t time = kStart - 1;
    double lat = kHomeLat;
    for (const Segment& segment : segments) {
        time += segment.gapBefore - 1;
        if (!std::isnan(segment.lat)) lat = segment.lat;
        for (unsigned i = 0; i < segment.seconds; ++i) {
            logbook::TripPoint point;
            point.time = ++time;
            point.data.speed = segment.speed;
            point.data.RPM = segment.rpm;
            const double share = segment.seconds > 1 ? double(i) / (segment.seconds - 1) : 1.0;
            point.data.Altitude = static_cast<std::int16_t>(
                std::lround(segment.from + (segment.to - segment.from) * share));
            point.data.lat = static_cast<float>(lat);
            point.data.lon = 11.0F;
            trip.push_back(point);
        }
    }
    return trip;
}

std::optional<double> airfields(double lat, double /*lon*/) {
    if (std::fabs(lat - kHomeLat) < 0.02) return kHome_m;
    if (std::fabs(lat - kOtherLat) < 0.02) return kOther_m;
    return std::nullopt;
}

// Pieces of a flight from home: taxi out, the take-off run and the climb to 300 m above home.
const std::vector<Segment> kDeparture = {{60, 15, 1200, kHome_m, kHome_m},
                                         {15, 80, 2500, kHome_m, kHome_m},
                                         {60, 120, 2500, kHome_m, kHome_m + 300}};
// The approach, the landing roll at home, taxi in and the engine stopped.
const std::vector<Segment> kArrival = {{60, 120, 2300, kHome_m + 300, kHome_m + 5},
                                       {20, 60, 1200, kHome_m, kHome_m},
                                       {30, 8, 1000, kHome_m, kHome_m},
                                       {40, 0, 0, kHome_m, kHome_m}};

std::vector<Segment> joined(std::initializer_list<std::vector<Segment>> parts) {
    std::vector<Segment> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A touch-and-go: the approach, 8 s on the runway at 70 km/h, and a climb back to 300 m whose
// first records a few metres up would be the ground level if taken from the lift-off.
const std::vector<Segment> kTouchAndGo = {{90, 140, 2200, kHome_m + 400, kHome_m + 3},
                                          {8, 80, 2500, kHome_m, kHome_m},
                                          {90, 120, 2500, kHome_m, kHome_m + 400},
                                          {120, 160, 2300, kHome_m + 400, kHome_m + 400}};

struct Case {
    const char* name;
    std::vector<Segment> trip;
    bool withAirfields;
    // Expected of the one flight: take-offs, landings, full stops.
    std::size_t takeoffs, landings, fullStops;
};

TEST(Legs, TouchAndGoesLowPassesAndSlowClimbs) {
    // clang-format off
    const std::vector<Case> cases = {
        {"a circuit with an 8 s roll at 70 km/h gives 2 landings",
         joined({kDeparture, {{60, 120, 2300, kHome_m + 300, kHome_m + 4},
                              {8, 70, 2500, kHome_m, kHome_m},
                              {60, 100, 2500, kHome_m, kHome_m + 300}}, kArrival}),
         false, 2, 2, 1},
        {"the same circuit, told from the airfield's elevation",
         joined({kDeparture, {{60, 120, 2300, kHome_m + 300, kHome_m + 4},
                              {8, 70, 2500, kHome_m, kHome_m},
                              {60, 100, 2500, kHome_m, kHome_m + 300}}, kArrival}),
         true, 2, 2, 1},
        {"three circuits with 8 s rolls give 4 landings, the level kept from the rolls",
         joined({kDeparture, kTouchAndGo, kTouchAndGo, kTouchAndGo, kArrival}), false, 4, 4, 1},
        {"a low pass 30 m above the runway gives none",
         joined({kDeparture, {{60, 120, 2300, kHome_m + 300, kHome_m + 30},
                              {10, 110, 2500, kHome_m + 30, kHome_m + 30},
                              {60, 110, 2500, kHome_m + 30, kHome_m + 300}}, kArrival}),
         true, 1, 1, 1},
        {"a climb-out 300 m up with 35 s at 18 km/h over the ground gives none",
         joined({kDeparture, {{35, 18, 2500, kHome_m + 300, kHome_m + 300},
                              {60, 120, 2500, kHome_m + 300, kHome_m + 300}}, kArrival}),
         true, 1, 1, 1},
        {"a touch-and-go at another airfield is counted",
         joined({kDeparture, {{300, 160, 2400, kHome_m + 300, kHome_m + 300},
                              {60, 120, 2300, kHome_m + 300, kOther_m + 3, kOtherLat},
                              {8, 75, 2500, kOther_m, kOther_m},
                              {60, 110, 2500, kOther_m, kHome_m + 300},
                              {300, 160, 2400, kHome_m + 300, kHome_m + 300, kHomeLat}}, kArrival}),
         true, 2, 2, 1},
        {"a touch-and-go with a slow roll that stops is a full stop",
         joined({kDeparture, {{60, 120, 2300, kHome_m + 300, kHome_m + 4},
                              {10, 60, 1500, kHome_m, kHome_m}, {12, 6, 1000, kHome_m, kHome_m},
                              {15, 80, 2500, kHome_m, kHome_m},
                              {60, 100, 2500, kHome_m, kHome_m + 300}}, kArrival}),
         true, 2, 2, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto legs = logbook::splitLegs(tripOf(c.trip), LoggerKind::Aircraft, 40,
                                             c.withAirfields ? airfields : logbook::GroundLevel());
        ASSERT_EQ(legs.size(), 1U);
        const Leg& leg = legs[0];
        EXPECT_EQ(leg.kind, FlightKind::Flight);
        EXPECT_EQ(leg.takeoffs.size(), c.takeoffs);
        EXPECT_EQ(leg.landings.size(), c.landings);
        std::size_t fullStops = 0;
        for (const auto& landing : leg.landings)
            fullStops += landing.fullStop ? 1 : 0;
        EXPECT_EQ(fullStops, c.fullStops);
        EXPECT_TRUE(leg.log.landingSeen);
    }
}

struct LegsCase {
    const char* name;
    std::vector<Segment> trip;
    LoggerKind kind;
    std::vector<FlightKind> legs;
    std::vector<std::size_t> landings; // of each leg
};

TEST(Legs, EngineStopsCutTripsIntoFlightsAndGroundRuns) {
    const std::vector<Segment> flight = joined({kDeparture, kArrival});
    // clang-format off
    const std::vector<LegsCase> cases = {
        {"A to B, engine off for a passenger stop, B to A: two flights",
         joined({flight, {{240, 0, 0, kHome_m, kHome_m}}, flight}), LoggerKind::Aircraft,
         {FlightKind::Flight, FlightKind::Flight}, {1, 1}},
        {"the master off for 5 min at the stop (a gap after slow records): two flights",
         joined({flight, {{1, 0, 0, kHome_m, kHome_m, NAN, 300}}, flight}), LoggerKind::Aircraft,
         {FlightKind::Flight, FlightKind::Flight}, {1, 1}},
        {"a run-up and taxi without a take-off is a ground run",
         {{30, 0, 1800, kHome_m, kHome_m}, {120, 12, 1200, kHome_m, kHome_m},
          {40, 0, 0, kHome_m, kHome_m}}, LoggerKind::Aircraft,
         {FlightKind::GroundRun}, {0}},
        {"a ground run, then a flight",
         joined({{{60, 12, 1500, kHome_m, kHome_m}, {40, 0, 0, kHome_m, kHome_m}}, flight}),
         LoggerKind::Aircraft, {FlightKind::GroundRun, FlightKind::Flight}, {0, 1}},
        {"a vehicle's trip is one drive",
         joined({flight, {{240, 0, 0, kHome_m, kHome_m}}, flight}), LoggerKind::Vehicle,
         {FlightKind::Drive}, {0}},
        {"landing, 20 s slow roll, master off, logger on 5 min later for 20 s: one flight",
         joined({kDeparture, {{60, 120, 2300, kHome_m + 300, kHome_m + 5},
                              {20, 50, 1200, kHome_m, kHome_m}, {20, 6, 1000, kHome_m, kHome_m},
                              {20, 0, 0, kHome_m, kHome_m, NAN, 300}}}),
         LoggerKind::Aircraft, {FlightKind::Flight}, {1}},
        {"the same with the logger on again for 40 s",
         joined({kDeparture, {{60, 120, 2300, kHome_m + 300, kHome_m + 5},
                              {20, 50, 1200, kHome_m, kHome_m}, {20, 6, 1000, kHome_m, kHome_m},
                              {40, 0, 0, kHome_m, kHome_m, NAN, 300}}}),
         LoggerKind::Aircraft, {FlightKind::Flight}, {1}},
        {"a power blip in flight after a few slow fixes is no landing",
         joined({kDeparture, {{3, 2, 2500, kHome_m + 300, kHome_m + 300},
                              {60, 120, 2500, kHome_m + 300, kHome_m + 300, NAN, 90}}, kArrival}),
         LoggerKind::Aircraft, {FlightKind::Flight}, {1}},
    };
    // clang-format on
    for (const LegsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto legs = logbook::splitLegs(tripOf(c.trip), c.kind, 40, airfields);
        ASSERT_EQ(legs.size(), c.legs.size());
        for (std::size_t k = 0; k < legs.size(); ++k) {
            EXPECT_EQ(legs[k].kind, c.legs[k]) << k;
            EXPECT_EQ(legs[k].landings.size(), c.landings[k]) << k;
            EXPECT_TRUE(legs[k].log.landingSeen) << k;
            if (legs[k].kind == FlightKind::Flight) {
                ASSERT_TRUE(legs[k].landings.back().fullStop) << k;
            } else if (legs[k].kind == FlightKind::GroundRun) {
                EXPECT_EQ(legs[k].flightTime_s, 0);
                EXPECT_GT(legs[k].log.engineTime_s, 0);
            }
        }
    }
}

TEST(Legs, FlightTimeRunsFromFirstMovementToFinalRest) {
    // 20 s parked with the engine running, then the flight; the rest begins after the 8 km/h roll.
    const auto legs = logbook::splitLegs(
        tripOf(joined({{{20, 0, 1200, kHome_m, kHome_m}}, kDeparture, kArrival})),
        LoggerKind::Aircraft, 40, airfields);
    ASSERT_EQ(legs.size(), 1U);
    ASSERT_TRUE(legs[0].firstMovement && legs[0].finalRest);
    EXPECT_EQ(legs[0].firstMovement->time - kStart, 20U);
    // 20 parked + 135 departure + 110 approach, roll and taxi: rest at the first record at 0 km/h.
    EXPECT_EQ(legs[0].finalRest->time - kStart, 20U + 135 + 110);
    EXPECT_EQ(legs[0].flightTime_s, 135 + 110);
    // Air time from the take-off run's first record to the touchdown.
    EXPECT_EQ(legs[0].takeoffs[0].time - kStart, 80U);
    EXPECT_EQ(legs[0].log.airTime_s,
              std::int64_t{legs[0].landings[0].at.time} - legs[0].takeoffs[0].time);
}

// A circuit at Innsbruck taking off a minute either side of civil dusk, and of sunset + 1 h, on
// 21 June 2025: its take-off and landing by day or night under each definition.
TEST(Legs, TakeoffsAMinuteEitherSideOfDuskAndOfSunsetPlusAnHour) {
    constexpr double kLat = 47.2602;
    constexpr double kLon = 11.3439;
    const std::int64_t day = 1750464000; // 2025-06-21 00:00 UTC
    const auto dusk =
        *logbook::nextCrossing(day, kLat, kLon, logbook::CIVIL_NIGHT_ELEVATION_DEG, false, 86400);
    const auto sunset =
        *logbook::nextCrossing(day, kLat, kLon, logbook::SUNRISE_ELEVATION_DEG, false, 86400);
    struct Edge {
        const char* name;
        std::int64_t takeoff;
        std::int64_t civil, currency; // night take-offs under each definition
    };
    for (const Edge& edge : {Edge{"a minute before civil dusk", dusk - 60, 0, 0},
                             Edge{"a minute after civil dusk", dusk + 60, 1, 0},
                             Edge{"a minute before sunset + 1 h", sunset + 3600 - 60, 1, 0},
                             Edge{"a minute after sunset + 1 h", sunset + 3600 + 60, 1, 1}}) {
        SCOPED_TRACE(edge.name);
        // Taxi for 60 s, then the take-off run: the take-off is the run's first record.
        auto trip = tripOf(joined({kDeparture, kArrival}));
        const std::uint32_t shift = static_cast<std::uint32_t>(edge.takeoff - 60) - kStart;
        for (auto& point : trip) {
            point.time += shift;
            point.data.lat = static_cast<float>(kLat);
            point.data.lon = static_cast<float>(kLon);
        }
        const auto legs = logbook::splitLegs(trip, LoggerKind::Aircraft, 40, {});
        ASSERT_EQ(legs.size(), 1U);
        ASSERT_EQ(legs[0].takeoffs[0].time, edge.takeoff);
        const logbook::DayNight night = logbook::dayNightOf(legs[0], trip);
        EXPECT_EQ(night.takeoffs_night, edge.civil);
        EXPECT_EQ(night.takeoffs_day, 1 - edge.civil);
        EXPECT_EQ(night.takeoffs_currency_night, edge.currency);
        EXPECT_EQ(night.landings_night + night.landings_day, 1);
        // The flight's time after dusk is night time.
        EXPECT_EQ(night.night_time_s > 0, edge.civil == 1 || edge.takeoff + 300 > dusk);
    }
}

} // namespace
