// SPDX-License-Identifier: GPL-2.0-or-later
// The names of the per-trip file formats.
#include "exports/format.h"

namespace trips {

const char* formatName(Format format) {
    switch (format) {
    case Format::Gpx:
        return "gpx";
    case Format::GeoJson:
        return "geojson";
    case Format::Kml:
        return "kml";
    case Format::Csv:
        return "csv";
    case Format::Igc:
        return "igc";
    }
    return "";
}

} // namespace trips
