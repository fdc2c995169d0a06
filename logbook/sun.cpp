// SPDX-License-Identifier: GPL-2.0-or-later
// The sun's elevation by NOAA's solar calculator (its published spreadsheet's formulas), and the
// moments it crosses an elevation, found by stepping and halving.
#include "logbook/sun.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace logbook {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Steps of the crossing search: short enough that the sun never crosses an elevation twice
// within one, outside the last days before a polar night or day.
constexpr std::int64_t kSearchStep_s = 300;

double radians(double degrees) {
    return degrees * kDegree;
}

double degrees(double radians) {
    return radians / kDegree;
}

} // namespace

double sunElevation(std::int64_t epoch, double lat, double lon) {
    const double julianDay = static_cast<double>(epoch) / 86400.0 + 2440587.5;
    const double c = (julianDay - 2451545.0) / 36525.0; // Julian centuries since J2000
    const double meanLong = std::fmod(280.46646 + c * (36000.76983 + c * 0.0003032), 360.0);
    const double meanAnomaly = 357.52911 + c * (35999.05029 - 0.0001537 * c);
    const double eccentricity = 0.016708634 - c * (0.000042037 + 0.0000001267 * c);
    const double m = radians(meanAnomaly);
    const double centre = std::sin(m) * (1.914602 - c * (0.004817 + 0.000014 * c)) +
                          std::sin(2 * m) * (0.019993 - 0.000101 * c) + std::sin(3 * m) * 0.000289;
    const double omega = radians(125.04 - 1934.136 * c);
    const double apparentLong = meanLong + centre - 0.00569 - 0.00478 * std::sin(omega);
    const double meanObliquity =
        23.0 + (26.0 + (21.448 - c * (46.815 + c * (0.00059 - c * 0.001813))) / 60.0) / 60.0;
    const double obliquity = meanObliquity + 0.00256 * std::cos(omega);
    const double declination =
        std::asin(std::sin(radians(obliquity)) * std::sin(radians(apparentLong)));
    const double y = std::pow(std::tan(radians(obliquity) / 2), 2);
    const double l = radians(meanLong);
    const double equationOfTime_min =
        4.0 * degrees(y * std::sin(2 * l) - 2 * eccentricity * std::sin(m) +
                      4 * eccentricity * y * std::sin(m) * std::cos(2 * l) -
                      0.5 * y * y * std::sin(4 * l) -
                      1.25 * eccentricity * eccentricity * std::sin(2 * m));
    const double minutesOfDay = static_cast<double>(((epoch % 86400) + 86400) % 86400) / 60.0;
    const double trueSolar_min =
        std::fmod(std::fmod(minutesOfDay + equationOfTime_min + 4 * lon, 1440.0) + 1440.0, 1440.0);
    const double hourAngle = trueSolar_min / 4 - 180.0;
    const double cosZenith =
        std::sin(radians(lat)) * std::sin(declination) +
        std::cos(radians(lat)) * std::cos(declination) * std::cos(radians(hourAngle));
    return 90.0 - degrees(std::acos(std::clamp(cosZenith, -1.0, 1.0)));
}

namespace {

// The crossing within [a, b] (seconds, b - a one search step or less) where the elevation minus
// `elevation` changes sign, to the second.
std::int64_t halve(std::int64_t a, std::int64_t b, double lat, double lon, double elevation) {
    const bool aAbove = sunElevation(a, lat, lon) >= elevation;
    while (b - a > 1) {
        const std::int64_t middle = a + (b - a) / 2;
        if ((sunElevation(middle, lat, lon) >= elevation) == aAbove) {
            a = middle;
        } else {
            b = middle;
        }
    }
    return b;
}

std::optional<std::int64_t> crossing(std::int64_t from, double lat, double lon, double elevation,
                                     bool rising, std::uint32_t within, std::int64_t direction) {
    std::int64_t here = from;
    bool hereAbove = sunElevation(here, lat, lon) >= elevation;
    for (std::int64_t walked = 0; walked < within; walked += kSearchStep_s) {
        const std::int64_t there = here + direction * kSearchStep_s;
        const bool thereAbove = sunElevation(there, lat, lon) >= elevation;
        const std::int64_t early = std::min(here, there);
        const std::int64_t late = std::max(here, there);
        const bool earlyAbove = direction > 0 ? hereAbove : thereAbove;
        const bool lateAbove = direction > 0 ? thereAbove : hereAbove;
        if (earlyAbove != lateAbove && lateAbove == rising) {
            const std::int64_t moment = halve(early, late, lat, lon, elevation);
            const std::int64_t distance = direction > 0 ? moment - from : from - moment;
            if (distance > 0 && distance <= within) return moment;
        }
        here = there;
        hereAbove = thereAbove;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> nextCrossing(std::int64_t from, double lat, double lon,
                                         double elevation, bool rising, std::uint32_t within) {
    return crossing(from, lat, lon, elevation, rising, within, 1);
}

std::optional<std::int64_t> previousCrossing(std::int64_t from, double lat, double lon,
                                             double elevation, bool rising, std::uint32_t within) {
    return crossing(from, lat, lon, elevation, rising, within, -1);
}

bool civilNight(std::int64_t epoch, double lat, double lon) {
    return sunElevation(epoch, lat, lon) < CIVIL_NIGHT_ELEVATION_DEG;
}

bool currencyNight(std::int64_t epoch, double lat, double lon) {
    const double elevation = sunElevation(epoch, lat, lon);
    // With the sun up, the last sunset is past and the next sunrise far: never night.
    if (elevation >= SUNRISE_ELEVATION_DEG) return false;
    const auto sunset =
        previousCrossing(epoch, lat, lon, SUNRISE_ELEVATION_DEG, false, SUN_SEARCH_S);
    const auto sunrise = nextCrossing(epoch, lat, lon, SUNRISE_ELEVATION_DEG, true, SUN_SEARCH_S);
    // A side with no crossing within the search (polar night, or its first or last days) leaves
    // the decision to the elevation: below the horizon.
    const bool afterSunset = !sunset || epoch >= *sunset + CURRENCY_NIGHT_MARGIN_S;
    const bool beforeSunrise = !sunrise || epoch <= *sunrise - CURRENCY_NIGHT_MARGIN_S;
    return afterSunset && beforeSunrise;
}

} // namespace logbook
