// SPDX-License-Identifier: GPL-2.0-or-later
// The names of the per-trip file formats, and the -f list of the programs that export.
#include "exports/format.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace exports {

namespace {

// parseFormats searches this list in this order; it holds one entry for each of the six Format
// values, so a name matches at most one.
constexpr Format kFormats[] = {Format::Gpx, Format::GeoJson, Format::Kml,
                               Format::Csv, Format::Igc,     Format::Fit};

// Folds only ASCII 'A'-'Z' and leaves every other byte as it is, so the result does not depend on
// the C locale.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

} // namespace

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
    case Format::Fit:
        return "fit";
    }
    return "";
}

// Each name up to the next comma is checked in turn. "GPX,html,gpx" is lowered to "gpx,html,gpx":
// gpx is added, html sets the flag, and the second gpx is found but not added, giving [Gpx] and
// html true. Empty text or a trailing comma leaves a name that is neither html nor known, so the
// result is nullopt.
std::optional<std::vector<Format>> parseFormats(std::string_view text, bool& html) {
    const std::string lower = lowerCase(text);
    std::string_view list = lower;
    std::vector<Format> formats;
    // The flag is cleared before any return, so after the call it reflects only this list.
    html = false;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (name == "html") {
            html = true;
            if (comma == std::string_view::npos) return formats;
            list.remove_prefix(comma + 1);
            continue;
        }
        const auto known = std::find_if(std::begin(kFormats), std::end(kFormats),
                                        [name](Format f) { return name == formatName(f); });
        if (known == std::end(kFormats)) return std::nullopt;
        // A repeat keeps the position where the name first appeared.
        if (std::find(formats.begin(), formats.end(), *known) == formats.end())
            formats.push_back(*known);
        if (comma == std::string_view::npos) return formats;
        list.remove_prefix(comma + 1);
    }
}

std::optional<Sport> parseSport(std::string_view text) {
    const std::string name = lowerCase(text);
    if (name == "flying") return Sport::Flying;
    if (name == "driving") return Sport::Driving;
    if (name == "generic") return Sport::Generic;
    return std::nullopt;
}

} // namespace exports
