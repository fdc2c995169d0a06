// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' KML 2.2 export of one trip: a timed gx:Track with the logger's values, start and end.
#pragma once

#include <cstdio>

#include "exports/writer.h"

namespace exports {

// Writes the trip as a KML 2.2 document: a Schema declaring the logger's values, one Placemark
// holding one gx:Track (altitudeMode absolute, a `when` in UTC and a `gx:coord` "lon lat
// AltitudeGPS" per usable position, and per value a gx:SimpleArrayData with one gx:value per
// position), then a "Start" and an "End" Placemark at the first and last usable positions.
// Point records without a usable position are left out. The track's parts must each be written
// whole before the next, so the points are read once per part (eleven times) rather than held
// in memory. Returns Written, or RecordsChanged when the points could not be read again.
WriteOutcome writeKml(const TripExport& trip, records::TextBuffer& text, std::FILE* err);

// The id of the Schema that declares the logger's values in kvtrips' KML.
inline constexpr const char* KVTRIPS_KML_SCHEMA = "kvtrips";

} // namespace exports
