// SPDX-License-Identifier: GPL-2.0-or-later
// Metric and aviation units.
#include "logbook/units.h"

#include <cmath>
#include <cstdio>

namespace logbook {

namespace {

// 1852 / 1000 gives 1.852 km/h per knot.
constexpr double kKmhPerKnot = kMetresPerNauticalMile / 1000.0;

std::string rounded(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    // Only 0 or 1 decimal is written; any nonzero decimals gives one.
    const double scale = decimals == 0 ? 1.0 : 10.0;
    // llround rounds halves away from zero.
    long long scaled = std::llround(value * scale);
    char buffer[48];
    if (decimals == 0) {
        std::snprintf(buffer, sizeof buffer, "%lld", scaled);
    } else {
        // The sign is written separately, because the quotient and remainder of a negative number
        // would lose it. -12.34 scales to -123 and gives "-12.3", while -0.04 rounds to 0 and
        // gives "0.0".
        const char* sign = scaled < 0 ? "-" : "";
        scaled = scaled < 0 ? -scaled : scaled;
        // Integers joined by a literal dot do not depend on the locale's decimal separator.
        std::snprintf(buffer, sizeof buffer, "%s%lld.%lld", sign, scaled / 10, scaled % 10);
    }
    return buffer;
}

} // namespace

std::optional<Units> parseUnits(std::string_view text) {
    if (text == "metric") return Units::Metric;
    if (text == "aviation") return Units::Aviation;
    return std::nullopt;
}

std::string_view unitsName(Units units) {
    // Any value other than Aviation is named metric.
    return units == Units::Aviation ? "aviation" : "metric";
}

double altitudeIn(double metres, Units units) {
    // 1000 m is 3280.84 ft, which altitudeText writes as "3281".
    return units == Units::Aviation ? metres / kMetresPerFoot : metres;
}

double speedIn(double kmh, Units units) {
    // 100 km/h is 54.0 kt.
    return units == Units::Aviation ? kmh / kKmhPerKnot : kmh;
}

double distanceIn(double metres, Units units) {
    // 18520 m gives 10.0 NM, or 18.52 km in metric.
    return metres / (units == Units::Aviation ? kMetresPerNauticalMile : 1000.0);
}

std::string_view altitudeUnit(Units units) {
    return units == Units::Aviation ? "ft" : "m";
}

std::string_view speedUnit(Units units) {
    return units == Units::Aviation ? "kt" : "km/h";
}

std::string_view distanceUnit(Units units) {
    return units == Units::Aviation ? "NM" : "km";
}

std::string altitudeText(double metres, Units units) {
    return rounded(altitudeIn(metres, units), 0);
}

std::string speedText(double kmh, Units units) {
    return rounded(speedIn(kmh, units), 0);
}

std::string distanceText(double metres, Units units) {
    return rounded(distanceIn(metres, units), 1);
}

} // namespace logbook
