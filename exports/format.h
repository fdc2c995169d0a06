// SPDX-License-Identifier: GPL-2.0-or-later
// The per-trip file formats that the export library writes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "exports/writer.h"

namespace exports {

enum class Format { Gpx, GeoJson, Kml, Csv, Igc, Fit };

// The file extension of a format, which is also its name on the command line and in the JSON.
const char* formatName(Format format);

// Reads a -f list such as "gpx,geojson,html", in any case ("GPX" is "gpx"): every name known, each
// once (a repeated name counts once). "html" is the one report of all trips and sets `html`; the
// others are written one file per trip. Nothing for an unknown name.
std::optional<std::vector<Format>> parseFormats(std::string_view text, bool& html);

// Reads a --sport name, "flying", "driving" or "generic", in any case. Nothing for another name.
std::optional<Sport> parseSport(std::string_view text);

} // namespace exports
