// SPDX-License-Identifier: GPL-2.0-or-later
// The demo logs read back record by record, as independently of sim/ as a test can: the stored
// layout decoded here, distances on a sphere.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "sim/demo_plan.h"

namespace demotest {

struct Point {
    std::uint32_t time;
    double lat, lon;
    unsigned speed; // km/h
    int gpsAltitude;
    unsigned course;
    unsigned satellites;
    unsigned rpm;
    int t1, t2, tz;
    unsigned fuel;
    int altitude;
    int vario;
};

struct Status {
    std::uint32_t time;
    unsigned event;
};

struct Memory {
    std::vector<Point> points;
    std::vector<Status> statuses;
    std::size_t used = 0; // bytes up to the end of the last record that is not erased
    bool statusFirst = false;
};

// Big-endian unsigned of `width` bytes, at most four: the bytes 0x01 0x2C give 300.
inline std::uint32_t be(const std::uint8_t* at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | at[i];
    return value;
}

// The four big-endian bytes are taken as the bit pattern of a float, copied with memcpy rather
// than cast through a pointer.
inline double beFloat(const std::uint8_t* at) {
    const std::uint32_t bits = be(at, 4);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Two big-endian bytes read as two's complement: 0xFF 0xFE gives -2.
inline int signed16(const std::uint8_t* at) {
    return static_cast<std::int16_t>(be(at, 2));
}

// Walks the log in 32-byte records and skips any all-0xFF record instead of ending the walk, so a
// record after an erased one is still read and `used` ends at the last record that is not erased.
inline Memory read(const std::vector<std::uint8_t>& log) {
    Memory memory;
    for (std::size_t at = 0; at + 32 <= log.size(); at += 32) {
        const std::uint8_t* r = log.data() + at;
        bool erased = true;
        for (int i = 0; i < 32; ++i)
            erased = erased && r[i] == 0xFF;
        if (erased) continue;
        memory.used = at + 32;
        // Only the record at offset 0 can set statusFirst; a first byte of 2 marks a status
        // record, with its time in bytes 1 to 4 and its event in byte 5.
        if (at == 0) memory.statusFirst = r[0] == 2;
        if (r[0] == 2) {
            memory.statuses.push_back({be(r + 1, 4), r[5]});
            continue;
        }
        // Bytes 26 and 27 are not read; the stored course byte counts two-degree steps and the rpm
        // field counts tens.
        memory.points.push_back(
            Point{be(r + 1, 4), beFloat(r + 5), beFloat(r + 9), r[13], signed16(r + 14), r[16] * 2u,
                  r[17], be(r + 18, 2) * 10, signed16(r + 20), signed16(r + 22),
                  static_cast<std::int8_t>(r[24]), r[25], signed16(r + 28), signed16(r + 30)});
    }
    return memory;
}

// If two points share a time, emplace keeps the first one.
inline std::map<std::uint32_t, Point> byTime(const std::vector<Point>& points) {
    std::map<std::uint32_t, Point> out;
    for (const Point& p : points)
        out.emplace(p.time, p);
    return out;
}

inline constexpr double PI = 3.14159265358979323846;
inline double radians(double degrees) {
    return degrees * PI / 180;
}

// Great-circle distance in metres on a sphere of the Earth's mean radius.
inline double metresBetween(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = radians(lat2 - lat1);
    const double dLon = radians(lon2 - lon1);
    const double h =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Haversine: 0.00001 degrees of latitude come to about 1.11 m.
    return 2 * 6371008.8 * std::asin(std::sqrt(h));
}

inline double metresBetween(const Point& a, const Point& b) {
    return metresBetween(a.lat, a.lon, b.lat, b.lon);
}

inline double metresFrom(const Point& p, const sim::DemoAirfield& field) {
    return metresBetween(p.lat, p.lon, field.lat, field.lon);
}

// Feet to whole metres, rounded: 1000 ft is 304.8 m and gives 305.
inline int elevationM(const sim::DemoAirfield& field) {
    return static_cast<int>(std::lround(field.elevationFt * 0.3048));
}

} // namespace demotest
