// SPDX-License-Identifier: GPL-2.0-or-later
// The per-trip file formats that the export library writes.
#pragma once

namespace trips {

enum class Format { Gpx, GeoJson, Kml, Csv, Igc };

// The file extension of a format, which is also its name on the command line and in the JSON.
const char* formatName(Format format);

} // namespace trips
