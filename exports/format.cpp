// SPDX-License-Identifier: GPL-2.0-or-later
// The names of the per-trip file formats, and the -f list of the programs that export.
#include "exports/format.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace exports {

namespace {

constexpr Format kFormats[] = {Format::Gpx, Format::GeoJson, Format::Kml, Format::Csv, Format::Igc};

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
    }
    return "";
}

std::optional<std::vector<Format>> parseFormats(std::string_view text, bool& html) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    std::string_view list = lower;
    std::vector<Format> formats;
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
        if (std::find(formats.begin(), formats.end(), *known) == formats.end())
            formats.push_back(*known);
        if (comma == std::string_view::npos) return formats;
        list.remove_prefix(comma + 1);
    }
}

} // namespace exports
