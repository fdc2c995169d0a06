// SPDX-License-Identifier: GPL-2.0-or-later
// The sun for the logbook: its elevation at a place and moment (NOAA's solar calculator), the
// moments it crosses an elevation, and the two nights a pilot logs by.
#pragma once

#include <cstdint>
#include <optional>

namespace logbook {

// Sunrise and sunset: the sun's upper limb on the horizon with standard refraction, which puts its
// centre this far below the horizon.
inline constexpr double SUNRISE_ELEVATION_DEG = -0.833;
// Civil twilight ends (EASA's night begins) when the sun's centre is this far below the horizon.
inline constexpr double CIVIL_NIGHT_ELEVATION_DEG = -6.0;
// Night for 14 CFR 61.57(b) runs from this long after sunset to this long before sunrise.
inline constexpr std::uint32_t CURRENCY_NIGHT_MARGIN_S = 3600;
// How far a search for a sunset or a sunrise looks: past it the sun does not cross the horizon
// (polar day or night).
inline constexpr std::uint32_t SUN_SEARCH_S = 24 * 3600;

// The elevation of the sun's centre in degrees, as seen at (`lat`, `lon`) at `epoch` (seconds
// since 1970 UTC), without refraction. NOAA's algorithm, good to about a minute of time for
// sunrise and sunset between the polar circles.
double sunElevation(std::int64_t epoch, double lat, double lon);

// The first moment after `from` and within `within` seconds at which the sun's centre rises
// through (`rising`) or sets through `elevation`, to the second; none when it does not.
std::optional<std::int64_t> nextCrossing(std::int64_t from, double lat, double lon,
                                         double elevation, bool rising, std::uint32_t within);
// The last such moment before `from`, within `within` seconds.
std::optional<std::int64_t> previousCrossing(std::int64_t from, double lat, double lon,
                                             double elevation, bool rising, std::uint32_t within);

// EASA's night: the sun's centre more than 6 degrees below the horizon.
bool civilNight(std::int64_t epoch, double lat, double lon);

// Night for 14 CFR 61.57(b): at or after the preceding sunset + 1 h and at or before the following
// sunrise - 1 h. Where the sun did not set within SUN_SEARCH_S before, or does not rise within it
// after (polar night), that side is decided by the elevation alone: the sun below the horizon
// (the sunrise elevation) is night there; in polar day the sun never is.
bool currencyNight(std::int64_t epoch, double lat, double lon);

} // namespace logbook
