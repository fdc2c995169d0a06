// SPDX-License-Identifier: GPL-2.0-or-later
// Trips held in memory for the tests of the per-trip writers, and the sample trips whose files
// the independent readers check.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "exports/writer.h"
#include "records/record.h"
#include "records/text.h"
#include "records/time.h"
#include "records/trip.h"

namespace writertest {

struct Fix {
    std::uint32_t time = 0;
    records::KVdata point;
};

// Point records from a vector, read again as often as a writer asks; `readable` false plays an
// input that changed since it was read.
class VectorPoints final : public exports::TripPoints {
  public:
    explicit VectorPoints(const std::vector<Fix>& fixes, bool readable = true)
        : fixes_(fixes), readable_(readable) {}
    bool forEach(const Visitor& visit) override {
        if (!readable_) return false;
        for (const Fix& fix : fixes_)
            visit(fix.time, fix.point);
        return true;
    }

  private:
    const std::vector<Fix>& fixes_;
    bool readable_;
};

// 2025-06-14 06:10:00 UTC (08:10 in Central European summer time).
inline constexpr std::uint32_t kJune14 = 1749881400U;
// 2025-12-31 23:58:00 UTC.
inline constexpr std::uint32_t kNewYearsEve = 1767225480U;

inline records::KVdata pointAt(float lat, float lon, std::int16_t gpsAltitude = 420,
                               std::int16_t altitude = 410) {
    records::KVdata p;
    p.lat = lat;
    p.lon = lon;
    p.speed = 54;
    p.AltitudeGPS = gpsAltitude;
    p.Course = 90;
    p.Satelites = 8;
    p.RPM = 2480;
    p.T1 = 85;
    p.T2 = 91;
    p.Tz = 21;
    p.Fuel = 70;
    p.Pressure = 1002;
    p.Altitude = altitude;
    p.Vario = 1;
    return p;
}

inline records::KVdata unusablePoint() {
    return pointAt(std::numeric_limits<float>::quiet_NaN(), 13.4F);
}

// `count` points a second apart from `start`, moving from (`lat`, `lon`) by the steps given.
inline std::vector<Fix> straightTrip(std::uint32_t start, std::size_t count, float lat, float lon,
                                     float latStep, float lonStep) {
    std::vector<Fix> fixes;
    for (std::size_t k = 0; k < count; ++k) {
        const auto step = static_cast<float>(k);
        float east = lon + lonStep * step;
        if (east > 180.0F) east -= 360.0F;
        if (east < -180.0F) east += 360.0F;
        fixes.push_back(
            {start + static_cast<std::uint32_t>(k), pointAt(lat + latStep * step, east)});
    }
    return fixes;
}

struct SampleTrip {
    std::string name;
    std::vector<Fix> fixes;
};

// The trips whose files the independent readers check: each shows one edge of the formats.
inline std::vector<SampleTrip> sampleTrips() {
    std::vector<SampleTrip> samples;
    samples.push_back({"city", straightTrip(kJune14, 300, 52.52F, 13.40F, 0.0001F, 0.00015F)});
    samples.push_back({"southwest", straightTrip(kJune14, 60, -34.6F, -58.4F, -0.0002F, -0.0002F)});
    samples.push_back({"antimeridian", straightTrip(kJune14, 40, -17.0F, 179.999F, 0.0F, 0.0001F)});
    samples.push_back({"midnight", straightTrip(kNewYearsEve, 240, 47.0F, 8.0F, 0.0001F, 0.0F)});
    std::vector<Fix> low = straightTrip(kJune14, 30, 31.5F, 35.5F, 0.0001F, 0.0F);
    for (std::size_t k = 0; k < low.size(); ++k) {
        low[k].point.AltitudeGPS = static_cast<std::int16_t>(-400 - static_cast<int>(k));
        low[k].point.Altitude = static_cast<std::int16_t>(k < 15 ? -420 : -32768);
    }
    samples.push_back({"lowland", low});
    std::vector<Fix> gaps = straightTrip(kJune14, 50, 48.1F, 11.5F, 0.0001F, 0.0001F);
    for (const std::size_t k : {0U, 1U, 2U, 20U, 21U, 22U, 49U})
        gaps[k].point = unusablePoint();
    gaps[21].point.lat = 95.0F;
    samples.push_back({"unusable", gaps});
    samples.push_back({"single", straightTrip(kJune14, 1, 45.0F, 7.0F, 0.0F, 0.0F)});
    samples.push_back({"long", straightTrip(kJune14, 32768, 40.0F, -3.7F, 0.00001F, 0.00002F)});
    return samples;
}

// Runs `writer` on `fixes` as one trip into `out`, warnings to `err`; times shown in UTC or, with
// `utc` false, in the zone in use.
inline exports::WriteOutcome writeTrip(exports::TripWriter writer, const std::vector<Fix>& fixes,
                                       std::FILE* out, std::FILE* err,
                                       const exports::ExportDetails& details = {}, bool utc = true,
                                       bool readable = true) {
    records::Trip trip;
    trip.stem = "2025-06-14_06-10-00";
    if (!fixes.empty()) {
        trip.figures.start_epoch = fixes.front().time;
        trip.figures.end_epoch = fixes.back().time;
        trip.figures.points = fixes.size();
    }
    VectorPoints points(fixes, readable);
    records::LocalClock clock(utc);
    std::vector<char> storage(1 << 16);
    records::TextBuffer text(storage);
    text.attach(out);
    const exports::TripExport e{trip, points, clock, details};
    const exports::WriteOutcome outcome = writer(e, text, err);
    text.flush();
    return outcome;
}

} // namespace writertest
