// SPDX-License-Identifier: GPL-2.0-or-later
// Plane geometry of the demo flights in metres east and north of Popham's reference point, and
// the trigonometry it needs written out in basic arithmetic, so that every platform's library
// gives the same log.
#pragma once

#include <cmath>

#include "sim/demo_plan.h"

namespace sim::demo {

inline constexpr double PI = 3.14159265358979323846;

// An angle in (-180, 180].
inline double wrap180(double degrees) {
    while (degrees > 180)
        degrees -= 360;
    while (degrees <= -180)
        degrees += 360;
    return degrees;
}

inline double sinDeg(double degrees) {
    double d = wrap180(degrees);
    if (d > 90) d = 180 - d;
    if (d < -90) d = -180 - d;
    const double x = d * PI / 180;
    double term = x;
    double sum = x;
    for (int k = 1; k < 11; ++k) {
        term *= -x * x / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

inline double cosDeg(double degrees) {
    return sinDeg(90 - degrees);
}

// atan(z) in degrees: three halvings of the angle, then its series.
inline double atanDeg(double z) {
    for (int i = 0; i < 3; ++i)
        z = z / (1 + std::sqrt(1 + z * z));
    double term = z;
    double sum = z;
    for (int k = 1; k < 14; ++k) {
        term *= -z * z;
        sum += term / (2 * k + 1);
    }
    return 8 * sum * 180 / PI;
}

// The direction of (east, north) in degrees clockwise from north, in [0, 360).
inline double bearingDeg(double east, double north) {
    double d = 0;
    if (north > 0) {
        d = atanDeg(east / north);
    } else if (north < 0) {
        d = atanDeg(east / north) + 180;
    } else {
        d = east >= 0 ? 90 : 270;
    }
    return d < 0 ? d + 360 : (d >= 360 ? d - 360 : d);
}

struct Vec {
    double x = 0; // metres east
    double y = 0; // metres north
};

inline Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec operator*(double k, Vec a) {
    return {k * a.x, k * a.y};
}
inline double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
inline double length(Vec a) {
    return std::sqrt(dot(a, a));
}
inline Vec unit(double bearing) {
    return {sinDeg(bearing), cosDeg(bearing)};
}
inline double bearingOf(Vec from, Vec to) {
    return bearingDeg(to.x - from.x, to.y - from.y);
}

// Metres in a degree of latitude near 51 degrees north, and in a degree of longitude at `lat`.
inline constexpr double METRES_PER_DEGREE_LAT = 111250.0;
inline double metresPerDegreeLon(double lat) {
    return 111412.84 * cosDeg(lat) - 93.5 * cosDeg(3 * lat);
}

struct LatLon {
    double lat = 0;
    double lon = 0;
};

inline LatLon toLatLon(Vec v) {
    const double lat = DEMO_POPHAM.lat + v.y / METRES_PER_DEGREE_LAT;
    return {lat, DEMO_POPHAM.lon + v.x / metresPerDegreeLon(lat)};
}

inline Vec fromLatLon(double lat, double lon) {
    return {(lon - DEMO_POPHAM.lon) * metresPerDegreeLon(lat),
            (lat - DEMO_POPHAM.lat) * METRES_PER_DEGREE_LAT};
}

inline double metresOfFeet(int feet) {
    return feet * 0.3048;
}

// A runway: its middle, the direction of the take-off on it and its length.
struct Runway {
    const DemoAirfield* field;
    Vec middle;
    double heading;
    double length;
    // The point `along` metres ahead of the middle in the take-off direction and `left` metres to
    // its left.
    Vec at(double along, double left) const {
        return middle + along * unit(heading) + left * unit(heading - 90);
    }
    double elevation() const { return metresOfFeet(field->elevationFt); }
};

} // namespace sim::demo
