// SPDX-License-Identifier: GPL-2.0-or-later
// Places for the logbook: CSV tables of airfields read, and the nearest one found.
#include "logbook/places.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace logbook {

namespace {

// One record of an RFC 4180 table: fields split at commas, quotes removed, doubled quotes kept
// once; a quoted field may hold line breaks. False at the end of the input.
bool readRow(std::istream& in, std::vector<std::string>& fields) {
    // Each record starts as one empty field, so an empty line comes back as a single empty field,
    // which readPlaces skips as blank. The vector is reused from call to call.
    fields.assign(1, std::string());
    bool quoted = false;
    bool any = false;
    char c = 0;
    while (in.get(c)) {
        any = true;
        if (quoted) {
            // Inside quotes every character except a quote is kept, commas and line breaks
            // included. A doubled quote gives one quote, and a lone quote ends the quoting.
            // Example: "a ""b""",c gives the fields a "b" and c.
            if (c != '"') {
                fields.back() += c;
            } else if (in.peek() == '"') {
                fields.back() += static_cast<char>(in.get());
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            // A quote outside quotes starts quoting, even in the middle of a field, and is itself
            // not kept.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            // A line break ends the record. A carriage return outside quotes is dropped, so CRLF
            // files read like LF ones.
            return true;
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    // At the end of input this is true when a last record had characters but no final line break.
    // It is false only when nothing was read.
    return any;
}

std::optional<double> number(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Only the whole text as a number counts. Empty text, spaces, a leading plus sign, trailing
    // characters, infinities and NaN all give none.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct Columns {
    // Indexes of the columns within a row. The optional ones are unset for a plain table (ident,
    // type) or when the header lacks elevation_ft.
    std::size_t name, lat, lon;
    std::optional<std::size_t> ident, type, elevation;
};

std::optional<Columns> columnsOf(const std::vector<std::string>& header) {
    const auto find = [&](const char* name) -> std::optional<std::size_t> {
        // A heading must match exactly, case and spaces included. When a name repeats, the first
        // column with it counts.
        const auto it = std::find(header.begin(), header.end(), name);
        if (it == header.end()) return std::nullopt;
        return static_cast<std::size_t>(it - header.begin());
    };
    const auto name = find("name");
    if (!name) return std::nullopt;
    const auto lat = find("latitude_deg");
    const auto lon = find("longitude_deg");
    const auto ident = find("ident");
    const auto type = find("type");
    // The OurAirports layout is taken only when all four of its columns are present. Otherwise lat
    // and lon must be, and both layouts need name.
    if (lat && lon && ident && type)
        return Columns{*name, *lat, *lon, ident, type, find("elevation_ft")};
    const auto plainLat = find("lat");
    const auto plainLon = find("lon");
    if (plainLat && plainLon)
        return Columns{*name, *plainLat, *plainLon, {}, {}, find("elevation_ft")};
    return std::nullopt;
}

bool takenType(const std::string& type) {
    // A row whose type is not one of these is skipped, for example a closed airfield.
    static constexpr std::array<const char*, 5> kTaken = {
        "small_airport", "medium_airport", "large_airport", "heliport", "seaplane_base"};
    return std::any_of(kTaken.begin(), kTaken.end(), [&](const char* t) { return type == t; });
}

} // namespace

std::optional<std::vector<Place>> readPlaces(std::istream& in, std::string& error) {
    std::vector<std::string> fields;
    if (!readRow(in, fields)) {
        error = "the file is empty";
        return std::nullopt;
    }
    // Three marker bytes that may open the file are erased, so the first heading can still match a
    // column name.
    if (!fields.empty() && fields[0].starts_with("\xEF\xBB\xBF")) fields[0].erase(0, 3);
    const std::optional<Columns> columns = columnsOf(fields);
    if (!columns) {
        error = "its header is neither OurAirports' nor name,lat,lon";
        return std::nullopt;
    }
    // This is the highest index a row must reach, with absent columns counting as 0. For example,
    // name 3, latitude 4 and longitude 5 give 5, so a row needs at least 6 fields.
    const std::size_t needed =
        std::max({columns->name, columns->lat, columns->lon, columns->ident.value_or(0),
                  columns->type.value_or(0), columns->elevation.value_or(0)});
    std::vector<Place> places;
    // The header is record 1, and each record read adds one.
    unsigned line = 1;
    while (readRow(in, fields)) {
        ++line;
        if (fields.size() == 1 && fields[0].empty()) continue; // a blank line
        if (fields.size() <= needed) {
            error = "line " + std::to_string(line) + " has too few columns";
            return std::nullopt;
        }
        // The column count is checked for every row first. The type filter then comes before the
        // position check, so skipped types need no valid position.
        if (columns->type && !takenType(fields[*columns->type])) continue;
        const auto lat = number(fields[columns->lat]);
        const auto lon = number(fields[columns->lon]);
        // A bad or out-of-range position fails the whole read, not just its row.
        if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) {
            error = "line " + std::to_string(line) + " has no valid position";
            return std::nullopt;
        }
        // An airfield without its elevation (OurAirports leaves some empty) is still a place.
        std::optional<double> elevation;
        // An elevation that is empty or not a number leaves the place without one rather than
        // failing the row.
        if (columns->elevation) elevation = number(fields[*columns->elevation]);
        places.push_back({fields[columns->name],
                          columns->ident ? fields[*columns->ident] : std::string(), *lat, *lon,
                          elevation});
    }
    return places;
}

const Place* nearestPlace(const std::vector<Place>& places, double lat, double lon) {
    // Degrees of latitude a little beyond the radius: cheaper than a geodesic for the many places
    // that are far away.
    constexpr double kLatWindow = PLACE_RADIUS_M / 100000.0;
    const double cosLat = std::cos(lat * std::numbers::pi / 180.0);
    const Place* nearest = nullptr;
    double best = PLACE_RADIUS_M;
    for (const Place& place : places) {
        // kLatWindow is 0.03 degrees, about 3.3 km of latitude, enough for the 3000 m radius.
        if (std::fabs(place.lat - lat) > kLatWindow) continue;
        double dLon = std::fabs(place.lon - lon);
        // Taking the shorter way round finds places across the 180° meridian: 179.99 and -179.99
        // give 0.02, not 359.98.
        dLon = std::min(dLon, 360.0 - dLon);
        // The longitude gap is scaled by the cosine of the query's latitude. Near a pole almost
        // every place within the latitude window passes on to the geodesic.
        if (dLon * cosLat > kLatWindow) continue;
        double meters = 0;
        // This is the geodesic distance in metres on the WGS-84 ellipsoid.
        GeographicLib::Geodesic::WGS84().Inverse(lat, lon, place.lat, place.lon, meters);
        // best starts at the radius, so only places within it are taken. With <= a later place at
        // the same distance replaces an earlier one.
        if (meters <= best) {
            best = meters;
            nearest = &place;
        }
    }
    return nearest;
}

std::string placeText(const Place& place) {
    return place.ident.empty() ? place.name : place.name + " (" + place.ident + ")";
}

std::string positionText(double lat, double lon) {
    // to_chars, not printf: the text must not depend on the locale's decimal separator.
    const auto part = [](double value, char positive, char negative) {
        char digits[32];
        // The absolute value is written to four fixed decimals, and the letter carries the sign.
        // Zero takes N or E, and a value like -0.00001 shows as 0.0000S.
        const auto end = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                                       std::chars_format::fixed, 4)
                             .ptr;
        return std::string(digits, end) + (value < 0 ? negative : positive);
    };
    return part(lat, 'N', 'S') + " " + part(lon, 'E', 'W');
}

} // namespace logbook
