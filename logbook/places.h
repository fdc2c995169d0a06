// SPDX-License-Identifier: GPL-2.0-or-later
// Airfields and places for the logbook: read from an OurAirports airports.csv or a plain
// name,lat,lon table, and the nearest one to a position.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace logbook {

struct Place {
    std::string name;
    std::string ident; // the airfield's code; empty for a plain place
    double lat = 0;
    double lon = 0;
    std::optional<double> elevation_ft; // OurAirports' elevation_ft (or a plain table's); none
                                        // when the file leaves it empty
};

// A take-off or landing is at a place when it lies at most this far from it.
inline constexpr double PLACE_RADIUS_M = 3000.0;

// The places of a CSV table (RFC 4180). With OurAirports' header (its columns "ident", "type",
// "name", "latitude_deg", "longitude_deg") the airports, heliports and seaplane bases are taken
// and every other type (closed, balloonport) skipped; with the header name,lat,lon every row is a
// place. An "elevation_ft" column, in either, gives each place its ground level. Returns nothing,
// with `error` saying why, when the header is neither or a taken row has
// no valid position (its line number is named).
std::optional<std::vector<Place>> readPlaces(std::istream& in, std::string& error);

// The nearest of `places` within PLACE_RADIUS_M of (`lat`, `lon`) on the WGS-84 ellipsoid, or
// null.
const Place* nearestPlace(const std::vector<Place>& places, double lat, double lon);

// "name (ident)", or the name alone for a place without a code.
std::string placeText(const Place& place);

// A position as text to four decimals with its hemispheres: "47.2630N 11.4000E".
std::string positionText(double lat, double lon);

} // namespace logbook
