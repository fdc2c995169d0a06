// SPDX-License-Identifier: GPL-2.0-or-later
// Airfield codes of take-off and landing places.
#include "book/placeidents.h"

#include <charconv>

namespace book {

namespace {

double readNumber(const Statement& statement, int column) {
    const std::string text = statement.text(column);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string identAt(const std::vector<records::Place>& places, const Statement& query, int column) {
    if (query.isNull(column) || query.isNull(column + 1)) return {};
    const records::Place* place =
        records::nearestPlace(places, readNumber(query, column), readNumber(query, column + 1));
    return place ? place->ident : std::string();
}

} // namespace

std::vector<FlightIdents> flightIdents(Database& db, const std::vector<FlightRow>& flights) {
    std::vector<FlightIdents> idents(flights.size());
    const std::vector<records::Place> places = loadPlaces(db);
    if (places.empty()) return idents;
    Statement query(db, "SELECT takeoff_lat, takeoff_lon, landing_lat, landing_lon FROM flights "
                        "WHERE logger = ? AND start_time = ?");
    for (std::size_t k = 0; k < flights.size(); ++k) {
        query.bind(1, flights[k].logger).bind(2, std::int64_t{flights[k].start});
        if (query.step()) idents[k] = {identAt(places, query, 0), identAt(places, query, 2)};
        query.reset();
    }
    return idents;
}

} // namespace book
