// SPDX-License-Identifier: GPL-2.0-or-later
// Splitting into trips and their figures, against values computed independently by
// tests/data/trips_figures.py (distances by Python's GeographicLib).
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "records/figuresbuilder.h"
#include "records/record.h"
#include "records/source.h"
#include "records/split.h"
#include "records/stream.h"

namespace {

using Expected = std::map<std::string, std::string>;

std::vector<Expected> expectedTrips() {
    std::ifstream in(std::string(KV_TEST_DATA) + "/trips_figures.txt");
    std::vector<Expected> trips;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line == "trip") {
            trips.emplace_back();
            continue;
        }
        const std::size_t space = line.find(' ');
        trips.back()[line.substr(0, space)] = line.substr(space + 1);
    }
    return trips;
}

TEST(TripsFigures, MatchAnIndependentComputation) {
    const std::string path = std::string(KV_TEST_DATA) + "/trips_figures.dat";
    std::string error;
    records::RecordStream stream(records::POINT_TIME_LAST);
    const records::InputSummary result = stream.add(records::openSource(path, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.trailing, 7U);
    EXPECT_EQ(result.records, (result.bytes - 7) / 32);
    EXPECT_EQ(result.pointRecords, 401U);
    const std::vector<records::Trip> found =
        records::splitTrips(stream, records::DEFAULT_GAP_S, {path});

    const std::vector<Expected> expected = expectedTrips();
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
        const records::TripFigures& f = found[k].figures;
        const Expected& e = expected[k];
        const auto integer = [&e](const char* name) { return std::stoll(e.at(name)); };
        const auto real = [&e](const char* name) { return std::stod(e.at(name)); };
        SCOPED_TRACE("trip " + std::to_string(k + 1));
        EXPECT_EQ(f.start_epoch, integer("start_epoch"));
        EXPECT_EQ(f.end_epoch, integer("end_epoch"));
        EXPECT_EQ(f.duration_s, integer("duration_s"));
        EXPECT_EQ(static_cast<long long>(f.points), integer("points"));
        EXPECT_EQ(static_cast<long long>(f.positions), integer("positions"));
        EXPECT_NEAR(f.distance_m, real("distance_m"), 1e-5);
        EXPECT_EQ(f.moving_time_s, integer("moving_time_s"));
        EXPECT_EQ(f.max_speed_kmh, real("max_speed_kmh"));
        EXPECT_NEAR(f.avg_speed_kmh, real("avg_speed_kmh"), 1e-6);
        EXPECT_EQ(f.min_altitude_m, integer("min_altitude_m"));
        EXPECT_EQ(f.max_altitude_m, integer("max_altitude_m"));
        EXPECT_EQ(f.climb_m, real("climb_m"));
        EXPECT_EQ(f.descent_m, real("descent_m"));
        EXPECT_EQ(f.max_rpm, integer("max_rpm"));
        EXPECT_EQ(f.fuel_start_pct, integer("fuel_start_pct"));
        EXPECT_EQ(f.fuel_end_pct, integer("fuel_end_pct"));
        EXPECT_EQ(f.min_tout_c, integer("min_tout_c"));
        EXPECT_EQ(f.max_tout_c, integer("max_tout_c"));
        EXPECT_EQ(f.min_lat, real("min_lat"));
        EXPECT_EQ(f.min_lon, real("min_lon"));
        EXPECT_EQ(f.max_lat, real("max_lat"));
        EXPECT_EQ(f.max_lon, real("max_lon"));
    }
}

// With a gap long enough to join the first and second trips of the file, the 601 s between them
// (no record written) is not moving time, and the duration still runs from the first record.
TEST(TripsFigures, AParkedGapInsideOneTripIsNotMoving) {
    const std::string path = std::string(KV_TEST_DATA) + "/trips_figures.dat";
    std::string error;
    records::RecordStream stream(records::POINT_TIME_LAST);
    stream.add(records::openSource(path, error));
    const std::vector<records::Trip> found = records::splitTrips(stream, 3600, {path});
    const std::vector<Expected> expected = expectedTrips();
    ASSERT_EQ(found.size(), 2U);
    const records::TripFigures& joined = found[0].figures;
    const auto integer = [&expected](std::size_t trip, const char* name) {
        return std::stoll(expected[trip].at(name));
    };
    EXPECT_EQ(integer(1, "start_epoch") - integer(0, "end_epoch"), 601);
    EXPECT_EQ(joined.moving_time_s, integer(0, "moving_time_s") + integer(1, "moving_time_s"));
    EXPECT_EQ(joined.duration_s, integer(1, "end_epoch") - integer(0, "start_epoch"));
    EXPECT_NEAR(joined.avg_speed_kmh,
                joined.distance_m / static_cast<double>(joined.duration_s) * 3.6, 1e-9);
}

// Moving time: an interval counts when it is at most the recording bound and the record that
// ends it is at 2 km/h or more.
TEST(TripsFigures, MovingTimeRules) {
    struct Step {
        std::uint32_t after; // seconds after the record before
        std::uint8_t speed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // the first step's `after` is ignored
        std::int64_t moving;
    };
    const Case cases[] = {
        {"bound counts", {{0, 50}, {60, 50}}, 60},
        {"beyond the bound", {{0, 50}, {61, 50}}, 0},
        {"parked an hour between drives",
         {{0, 30}, {1, 30}, {1, 30}, {1800, 30}, {1, 30}, {1, 30}},
         4},
        {"slow end", {{0, 50}, {10, 1}, {10, 2}}, 10},
        {"equal times", {{0, 50}, {0, 50}, {0, 50}}, 0},
        {"speed of the start record does not matter", {{0, 0}, {5, 90}}, 5},
    };
    for (const Case& c : cases) {
        records::FiguresBuilder builder;
        std::uint32_t time = 1749881400;
        for (const Step& step : c.steps) {
            time += step.after;
            records::KVdata point;
            point.lat = 47.0F;
            point.lon = 11.0F;
            point.speed = step.speed;
            builder.add(time, point);
        }
        EXPECT_EQ(builder.result().moving_time_s, c.moving) << c.name;
    }
    EXPECT_EQ(records::RECORDING_BOUND_S, 60);
}

// A position is usable with finite coordinates in range and a GPS altitude no vehicle leaves.
TEST(TripsFigures, UsablePositionRules) {
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    struct Case {
        float lat, lon;
        int gpsAltitude;
        bool usable;
    };
    const Case cases[] = {
        {47.0F, 11.0F, 600, true},     {90.0F, 180.0F, 0, true},     {-90.0F, -180.0F, 0, true},
        {90.5F, 11.0F, 0, false},      {47.0F, -180.5F, 0, false},   {nan, 11.0F, 0, false},
        {47.0F, nan, 0, false},        {inf, 11.0F, 0, false},       {47.0F, 11.0F, -1000, true},
        {47.0F, 11.0F, 15000, true},   {47.0F, 11.0F, -1001, false}, {47.0F, 11.0F, 15001, false},
        {47.0F, 11.0F, -32768, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(records::usablePosition(c.lat, c.lon, c.gpsAltitude), c.usable)
            << c.lat << " " << c.lon << " " << c.gpsAltitude;
}

// A trip ends where the next time is more than the gap later.
TEST(TripsFigures, SplitRules) {
    struct Case {
        std::uint32_t gap;
        std::vector<std::uint32_t> times;
        std::vector<bool> starts;
    };
    const std::uint32_t t = 1749881400;
    const Case cases[] = {
        {600, {t, t + 600, t + 1201}, {true, false, true}},   // 600 s stay, 601 s split
        {600, {t, t, t, t + 1}, {true, false, false, false}}, // equal times stay
        {1, {t, t + 1, t + 3}, {true, false, true}},
        {600, {0xFFFFFFF0U, 0xFFFFFFFFU}, {true, false}}, // no wrap near 2^32
    };
    for (const Case& c : cases) {
        records::TripSplitter splitter(c.gap);
        for (std::size_t k = 0; k < c.times.size(); ++k)
            EXPECT_EQ(splitter.startsTrip(c.times[k]), c.starts[k]) << "gap " << c.gap << " #" << k;
    }
}

} // namespace

// A position repeated (standing) adds nothing to the distance, bit for bit: the same positions
// with and without repeats, zeros of either sign among them, give the same figures.
TEST(TripsFigures, RepeatedPositionsAddNoDistance) {
    const float positions[][2] = {{0.0F, 0.0F},      {-0.0F, 0.0F},        {0.0F, -0.0F},
                                  {0.001F, 0.0F},    {47.1F, 11.2F},       {47.1F, 11.2F},
                                  {47.1001F, 11.2F}, {47.1001F, 11.2001F}, {47.1001F, 11.2001F},
                                  {48.0F, 11.2F}};
    records::FiguresBuilder repeated;
    records::FiguresBuilder once;
    std::uint32_t time = 1614936030;
    const float* last = nullptr;
    for (const auto& position : positions) {
        records::KVdata point;
        point.lat = position[0];
        point.lon = position[1];
        repeated.add(time, point);
        if (last == nullptr || last[0] != position[0] || last[1] != position[1])
            once.add(time, point);
        last = position;
        ++time;
    }
    const double withRepeats = repeated.result().distance_m;
    const double withoutRepeats = once.result().distance_m;
    EXPECT_EQ(std::memcmp(&withRepeats, &withoutRepeats, sizeof withRepeats), 0)
        << withRepeats << " " << withoutRepeats;
    EXPECT_GT(withRepeats, 100000.0); // the last step alone is about 100 km
}

// The earth-centred coordinates behind every short distance, bit for bit those of GeographicLib's
// own conversion: every 997th float latitude and longitude of the whole range (each paired with a
// random other coordinate), and the quarter turns, eighths and zeros with their neighbours, where
// the angle's reduction and the signs of zero could go wrong.
TEST(TripsFigures, EarthCentredIsGeographicLibsConversion) {
    const GeographicLib::Geocentric& wgs84 = GeographicLib::Geocentric::WGS84();
    unsigned mismatches = 0;
    const auto check = [&](float lat, float lon) {
        double ours[3];
        double theirs[3];
        records::earthCentred(lat, lon, ours);
        wgs84.Forward(lat, lon, 0, theirs[0], theirs[1], theirs[2]);
        if (std::memcmp(ours, theirs, sizeof ours) != 0 && ++mismatches < 10)
            ADD_FAILURE() << std::hexfloat << lat << " " << lon << ": " << ours[0] << " " << ours[1]
                          << " " << ours[2] << " vs " << theirs[0] << " " << theirs[1] << " "
                          << theirs[2];
    };
    std::mt19937 random(4242);
    const auto other = [&random](float range) {
        return static_cast<float>(static_cast<double>(random() % 2000001) / 1e6 - 1.0) * range;
    };
    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(180.0F); bits += 997) {
        const float value = std::bit_cast<float>(bits);
        if (value <= 90.0F) {
            check(value, other(180.0F));
            check(-value, other(180.0F));
        }
        check(other(90.0F), value);
        check(other(90.0F), -value);
    }
    for (int lonEighths = -8; lonEighths <= 8; ++lonEighths) {
        for (int latEighths = -4; latEighths <= 4; ++latEighths) {
            const float lon = 22.5F * static_cast<float>(lonEighths);
            const float lat = 22.5F * static_cast<float>(latEighths);
            for (const float towards : {-1000.0F, 1000.0F}) {
                const float nearLat = std::nextafter(lat, towards);
                const float nearLon = std::nextafter(lon, towards);
                check(lat, lon);
                if (std::fabs(nearLat) <= 90.0F) check(nearLat, lon);
                if (std::fabs(nearLon) <= 180.0F) check(lat, nearLon);
            }
        }
    }
    check(-0.0F, -0.0F);
    EXPECT_EQ(mismatches, 0U);
}
