// SPDX-License-Identifier: GPL-2.0-or-later
// Trip figures: WGS-84 geodesic distance (GeographicLib), moving time, speeds, heights, climb.
#include "records/figuresbuilder.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace records {

namespace {

// WGS-84 as GeographicLib's Geocentric::WGS84() holds it, each figure computed the same way.
constexpr double kEquatorM = 6378137;
constexpr double kFlattening = 1 / (298257223563.0 / 1000000000);
constexpr double kEccentricity2 = kFlattening * (2 - kFlattening);
constexpr double kPolarRatio2 = (1 - kFlattening) * (1 - kFlattening);
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// The sine and cosine of `degrees` (within [-180, 180]) as GeographicLib's sincosd gives them:
// the angle reduced exactly to [-45, 45] by whole quarter turns, rounded to even on a tie as
// remquo does (the subtraction is exact there), then the quadrant's signs and the signed zeros.
void sincosDegrees(double degrees, double& sine, double& cosine) {
    const double magnitude = std::fabs(degrees);
    int quarters = magnitude <= 45 ? 0 : (magnitude < 135 ? 1 : 2);
    if (degrees < 0) quarters = -quarters;
    const double radians = (degrees - 90.0 * quarters) * kRadiansPerDegree;
    const double s = std::sin(radians);
    const double c = std::cos(radians);
    switch (static_cast<unsigned>(quarters) & 3U) {
    case 0U:
        sine = s;
        cosine = c;
        break;
    case 1U:
        sine = c;
        cosine = -s;
        break;
    case 2U:
        sine = -s;
        cosine = -c;
        break;
    default:
        sine = -c;
        cosine = s;
        break;
    }
    cosine += 0.0;
    if (sine == 0) sine = std::copysign(sine, degrees);
}

} // namespace

void earthCentred(double lat, double lon, double (&xyz)[3]) {
    double sinLat = 0;
    double cosLat = 0;
    double sinLon = 0;
    double cosLon = 0;
    sincosDegrees(lat, sinLat, cosLat);
    sincosDegrees(lon, sinLon, cosLon);
    const double normal = kEquatorM / std::sqrt(1 - kEccentricity2 * (sinLat * sinLat));
    xyz[2] = kPolarRatio2 * normal * sinLat;
    xyz[0] = normal * cosLat;
    xyz[1] = xyz[0] * sinLon;
    xyz[0] *= cosLon;
}

void FiguresBuilder::add(std::uint32_t time, const KVdata& point) {
    TripFigures& f = figures_;
    if (!started_) {
        started_ = true;
        f.start_epoch = time;
        f.fuel_start_pct = point.Fuel;
        f.min_tout_c = f.max_tout_c = point.Tz;
    } else {
        // Times never go backwards inside a trip: a trip ends where they do.
        const std::int64_t interval = std::int64_t{time} - std::int64_t{lastTime_};
        if (interval <= RECORDING_BOUND_S && point.speed >= MOVING_SPEED_KMH)
            f.moving_time_s += interval;
    }
    ++f.points;
    f.end_epoch = time;
    lastTime_ = time;
    f.max_speed_kmh = std::max(f.max_speed_kmh, static_cast<double>(point.speed));
    f.max_rpm = std::max(f.max_rpm, int{point.RPM});
    f.fuel_end_pct = point.Fuel;
    f.min_tout_c = std::min(f.min_tout_c, int{point.Tz});
    f.max_tout_c = std::max(f.max_tout_c, int{point.Tz});
    if (!usablePosition(point)) return;
    addAltitude(point.Altitude);
    const double lat = point.lat;
    const double lon = point.lon;
    double xyz[3];
    // A position repeated (a vehicle standing while the logger records) keeps the last one's
    // earth-centred coordinates: the chord between them is 0 either way (a zero's sign aside,
    // which squaring drops), and the conversion is the dearest part of a point.
    if (f.positions != 0 && lat == lastLat_ && lon == lastLon_)
        std::copy(std::begin(lastXyz_), std::end(lastXyz_), std::begin(xyz));
    else
        earthCentred(lat, lon, xyz);
    if (f.positions == 0) {
        f.first_position_epoch = time;
        f.min_lat = f.max_lat = lat;
        f.min_lon = f.max_lon = lon;
    } else {
        f.distance_m += distance(lat, lon, xyz);
        f.min_lat = std::min(f.min_lat, lat);
        f.max_lat = std::max(f.max_lat, lat);
        f.min_lon = std::min(f.min_lon, lon);
        f.max_lon = std::max(f.max_lon, lon);
    }
    ++f.positions;
    lastLat_ = lat;
    lastLon_ = lon;
    std::copy(std::begin(xyz), std::end(xyz), std::begin(lastXyz_));
}

void FiguresBuilder::addAltitude(int altitude) {
    TripFigures& f = figures_;
    if (!altitudeStarted_) {
        altitudeStarted_ = true;
        f.min_altitude_m = f.max_altitude_m = altitude;
        climbRef_ = altitude;
        return;
    }
    f.min_altitude_m = std::min(f.min_altitude_m, altitude);
    f.max_altitude_m = std::max(f.max_altitude_m, altitude);
    if (altitude - climbRef_ >= CLIMB_THRESHOLD_M) {
        f.climb_m += altitude - climbRef_;
        climbRef_ = altitude;
    } else if (climbRef_ - altitude >= CLIMB_THRESHOLD_M) {
        f.descent_m += climbRef_ - altitude;
        climbRef_ = altitude;
    }
}

double FiguresBuilder::distance(double lat, double lon, const double (&xyz)[3]) const {
    const double dx = xyz[0] - lastXyz_[0];
    const double dy = xyz[1] - lastXyz_[1];
    const double dz = xyz[2] - lastXyz_[2];
    const double chord = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (chord < CHORD_LIMIT_M) return chord;
    double meters = 0;
    GeographicLib::Geodesic::WGS84().Inverse(lastLat_, lastLon_, lat, lon, meters);
    return meters;
}

TripFigures FiguresBuilder::result() const {
    TripFigures f = figures_;
    f.duration_s = std::int64_t{f.end_epoch} - std::int64_t{f.start_epoch};
    f.avg_speed_kmh =
        f.duration_s == 0 ? 0 : f.distance_m / static_cast<double>(f.duration_s) * 3.6;
    return f;
}

} // namespace records
