// SPDX-License-Identifier: GPL-2.0-or-later
// The units of kvbook's tables and report: metric (metres, km/h, km) or aviation (feet, knots,
// nautical miles). JSON and CSV keep their metric names and values; only what people read changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace logbook {

enum class Units { Metric, Aviation };

// "metric" or "aviation"; nothing for any other text.
std::optional<Units> parseUnits(std::string_view text);
std::string_view unitsName(Units units);

// Exact conversions of the international foot and nautical mile.
inline constexpr double kMetresPerFoot = 0.3048;
inline constexpr double kMetresPerNauticalMile = 1852.0;

// An altitude, a speed and a distance given in metres, km/h and metres, as numbers in `units`.
double altitudeIn(double metres, Units units);
double speedIn(double kmh, Units units);
double distanceIn(double metres, Units units);

// The unit's symbol that a column's heading names: "m"/"ft", "km/h"/"kt", "km"/"NM".
std::string_view altitudeUnit(Units units);
std::string_view speedUnit(Units units);
std::string_view distanceUnit(Units units);

// The numbers as tables write them: altitude and speed whole, distance to one decimal
// ("1234", "95", "12.3"), the C locale's way.
std::string altitudeText(double metres, Units units);
std::string speedText(double kmh, Units units);
std::string distanceText(double metres, Units units);

} // namespace logbook
