// SPDX-License-Identifier: GPL-2.0-or-later
// Computes a trip's figures from its point records, one record at a time, in file order.
#pragma once

#include <cstdint>

#include "records/figures.h"
#include "records/record.h"

namespace records {

// GPS altitudes outside this range (below the Dead Sea shore by far, above any airliner) come
// from a receiver without a fix or from damaged memory, never from a vehicle or a light aircraft.
inline constexpr int GPS_ALTITUDE_MIN_M = -1000;
inline constexpr int GPS_ALTITUDE_MAX_M = 15000;

// A point record's position is usable (drawn, measured, put in the box, its altitudes counted)
// when both coordinates are finite, the latitude within [-90, 90], the longitude within
// [-180, 180] and the GPS altitude within [GPS_ALTITUDE_MIN_M, GPS_ALTITUDE_MAX_M]. The logger
// may store anything; other positions are left out of distances, bounds, tracks and altitudes.
// Inline: every writer asks it of every point.
inline bool usablePosition(float lat, float lon, int altitudeGps) {
    // A NaN fails every comparison, an infinity the bounds: no separate test of finiteness.
    return lat >= -90.0F && lat <= 90.0F && lon >= -180.0F && lon <= 180.0F &&
           altitudeGps >= GPS_ALTITUDE_MIN_M && altitudeGps <= GPS_ALTITUDE_MAX_M;
}
inline bool usablePosition(const KVdata& point) {
    return usablePosition(point.lat, point.lon, point.AltitudeGPS);
}

// The earth-centred coordinates (metres) of a point at height 0 on the WGS-84 ellipsoid, for
// |lat| <= 90 and |lon| <= 180: bit for bit those of GeographicLib's Geocentric::WGS84().Forward,
// at a third of its cost (no remquo, no call into the library), as every point of a trip needs
// them.
void earthCentred(double lat, double lon, double (&xyz)[3]);

// Speeds from this many km/h on count as moving.
inline constexpr int MOVING_SPEED_KMH = 2;

// The recording bound: the logger writes a point record at least this often (seconds) while it
// records. A longer interval between two consecutive point records means it was not recording
// (parked, switched off), so that interval never counts as moving, whatever the speeds around it.
inline constexpr std::int64_t RECORDING_BOUND_S = 60;

// Consecutive positions closer than this (straight through the earth) are measured by that
// chord on the WGS-84 ellipsoid; farther ones by GeographicLib's geodesic. Below it the chord and
// the geodesic differ by less than 1e-8 m (about length^3 / (24 R^2)), far below what a 32-bit
// coordinate resolves, and the chord costs a tenth of a geodesic.
inline constexpr double CHORD_LIMIT_M = 250.0;

// Altitude changes smaller than this are not counted as climb or descent.
inline constexpr int CLIMB_THRESHOLD_M = 5;

class FiguresBuilder {
  public:
    // The next point record of the trip, with its time.
    void add(std::uint32_t time, const KVdata& point);
    // The figures of the point records added so far (all zero when none was added).
    TripFigures result() const;

  private:
    // Heights and climb from a usable position's Altitude.
    void addAltitude(int altitude);
    // The distance from the last usable position to (`lat`, `lon`), earth-centred `xyz`.
    double distance(double lat, double lon, const double (&xyz)[3]) const;

    TripFigures figures_;
    bool started_ = false;
    std::uint32_t lastTime_ = 0;
    double lastLat_ = 0;
    double lastLon_ = 0;
    double lastXyz_[3] = {0, 0, 0}; // the last usable position, earth-centred

    bool altitudeStarted_ = false; // an altitude of a usable position has been seen
    int climbRef_ = 0;
};

} // namespace records
