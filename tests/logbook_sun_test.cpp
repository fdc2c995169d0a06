// SPDX-License-Identifier: GPL-2.0-or-later
// The sun against published sunrise, sunset and civil twilight times (PyEphem, an independent
// theory), at a pole, and the two nights at their edges.
#include <gtest/gtest.h>

#include <cstdlib>

#include "logbook/sun.h"

namespace {

// Seconds since 1970 of a UTC time "YYYY-MM-DD HH:MM".
std::int64_t utc(int year, int month, int day, int hour, int minute) {
    // Days from civil (Howard Hinnant's algorithm): no time zone is involved.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60;
}

struct Place {
    const char* name;
    double lat, lon;
};
constexpr Place kInnsbruck{"Innsbruck", 47.2602, 11.3439};
constexpr Place kLondon{"London", 51.4706, -0.4619};
constexpr Place kDenver{"Denver", 39.5701, -104.8493};
constexpr Place kSydney{"Sydney", -33.9461, 151.1772};
constexpr Place kLongyearbyen{"Longyearbyen", 78.2461, 15.4656};

// One published crossing: searched forward from `from`, expected at `at` (UTC minutes).
struct Crossing {
    Place place;
    std::int64_t from;
    double elevation;
    bool rising;
    std::int64_t at;
};

TEST(Sun, CrossingsWithinAMinuteOfPublishedTimes) {
    constexpr double rise = logbook::SUNRISE_ELEVATION_DEG;
    constexpr double civil = logbook::CIVIL_NIGHT_ELEVATION_DEG;
    // clang-format off
    const std::vector<Crossing> cases = {
        {kInnsbruck, utc(2025, 6, 21, 0, 0), rise, true, utc(2025, 6, 21, 3, 18)},
        {kInnsbruck, utc(2025, 6, 21, 0, 0), rise, false, utc(2025, 6, 21, 19, 14)},
        {kInnsbruck, utc(2025, 6, 21, 0, 0), civil, true, utc(2025, 6, 21, 2, 38)},
        {kInnsbruck, utc(2025, 6, 21, 0, 0), civil, false, utc(2025, 6, 21, 19, 54)},
        {kInnsbruck, utc(2025, 12, 21, 0, 0), rise, true, utc(2025, 12, 21, 6, 58)},
        {kInnsbruck, utc(2025, 12, 21, 0, 0), civil, false, utc(2025, 12, 21, 16, 2)},
        {kInnsbruck, utc(2025, 3, 20, 0, 0), rise, false, utc(2025, 3, 20, 17, 27)},
        {kLondon, utc(2025, 6, 21, 0, 0), civil, true, utc(2025, 6, 21, 2, 56)},
        {kLondon, utc(2025, 6, 21, 0, 0), rise, false, utc(2025, 6, 21, 20, 22)},
        {kLondon, utc(2025, 12, 21, 0, 0), rise, true, utc(2025, 12, 21, 8, 5)},
        {kLondon, utc(2025, 12, 21, 0, 0), civil, false, utc(2025, 12, 21, 16, 35)},
        {kDenver, utc(2025, 6, 21, 6, 0), rise, true, utc(2025, 6, 21, 11, 32)},
        {kDenver, utc(2025, 6, 21, 6, 0), rise, false, utc(2025, 6, 22, 2, 30)},
        {kDenver, utc(2025, 12, 21, 6, 0), civil, false, utc(2025, 12, 22, 0, 9)},
        {kSydney, utc(2025, 6, 20, 12, 0), rise, true, utc(2025, 6, 20, 21, 0)},
        {kSydney, utc(2025, 6, 20, 12, 0), rise, false, utc(2025, 6, 21, 6, 53)},
        {kSydney, utc(2025, 12, 20, 12, 0), civil, true, utc(2025, 12, 20, 18, 11)},
        {kSydney, utc(2025, 12, 20, 12, 0), civil, false, utc(2025, 12, 21, 9, 35)},
        {kLongyearbyen, utc(2025, 3, 20, 0, 0), rise, true, utc(2025, 3, 20, 4, 50)},
        {kLongyearbyen, utc(2025, 3, 20, 0, 0), civil, false, utc(2025, 3, 20, 19, 12)},
    };
    // clang-format on
    for (const Crossing& c : cases) {
        SCOPED_TRACE(std::string(c.place.name) + " " + std::to_string(c.at));
        const auto found = logbook::nextCrossing(c.from, c.place.lat, c.place.lon, c.elevation,
                                                 c.rising, 24 * 3600);
        ASSERT_TRUE(found);
        EXPECT_LE(std::llabs(*found - c.at), 60);
    }
}

TEST(Sun, PolarDayAndNightHaveNoCrossingAndTheElevationDecides) {
    const double lat = kLongyearbyen.lat;
    const double lon = kLongyearbyen.lon;
    for (const bool rising : {true, false}) {
        EXPECT_FALSE(logbook::nextCrossing(utc(2025, 6, 21, 0, 0), lat, lon,
                                           logbook::SUNRISE_ELEVATION_DEG, rising, 24 * 3600));
        EXPECT_FALSE(logbook::nextCrossing(utc(2025, 12, 21, 0, 0), lat, lon,
                                           logbook::CIVIL_NIGHT_ELEVATION_DEG, rising, 24 * 3600));
    }
    // Midnight in polar summer is day by both definitions; noon in polar winter night by both.
    EXPECT_FALSE(logbook::civilNight(utc(2025, 6, 21, 23, 0), lat, lon));
    EXPECT_FALSE(logbook::currencyNight(utc(2025, 6, 21, 23, 0), lat, lon));
    EXPECT_TRUE(logbook::civilNight(utc(2025, 12, 21, 11, 0), lat, lon));
    EXPECT_TRUE(logbook::currencyNight(utc(2025, 12, 21, 11, 0), lat, lon));
}

// A take-off a minute either side of each night's start, at Innsbruck on 21 June 2025: civil
// dusk 19:54 UTC, sunset 19:14, so currency night from 20:14; sunrise 03:18 next day (about), so
// currency night until 02:18.
TEST(Sun, NightsAMinuteEitherSideOfTheirEdges) {
    const double lat = kInnsbruck.lat;
    const double lon = kInnsbruck.lon;
    const std::int64_t day = utc(2025, 6, 21, 0, 0);
    const auto dusk =
        *logbook::nextCrossing(day, lat, lon, logbook::CIVIL_NIGHT_ELEVATION_DEG, false, 86400);
    const auto sunset =
        *logbook::nextCrossing(day, lat, lon, logbook::SUNRISE_ELEVATION_DEG, false, 86400);
    const auto sunrise =
        *logbook::nextCrossing(sunset, lat, lon, logbook::SUNRISE_ELEVATION_DEG, true, 86400);
    struct Edge {
        const char* name;
        std::int64_t at;
        bool civil, currency;
    };
    const std::vector<Edge> edges = {
        {"a minute before civil dusk", dusk - 60, false, false},
        {"a minute after civil dusk", dusk + 60, true, false},
        {"a minute before sunset + 1 h", sunset + 3600 - 60, true, false},
        {"a minute after sunset + 1 h", sunset + 3600 + 60, true, true},
        {"a minute before sunrise - 1 h", sunrise - 3600 - 60, true, true},
        {"a minute after sunrise - 1 h", sunrise - 3600 + 60, true, false},
    };
    // Civil dusk at Innsbruck in June comes 40 minutes after sunset: before sunset + 1 h.
    ASSERT_LT(dusk, sunset + 3600);
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.name);
        EXPECT_EQ(logbook::civilNight(edge.at, lat, lon), edge.civil);
        EXPECT_EQ(logbook::currencyNight(edge.at, lat, lon), edge.currency);
    }
}

} // namespace
