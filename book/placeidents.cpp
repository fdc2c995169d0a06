// SPDX-License-Identifier: GPL-2.0-or-later
// Airfield codes of take-off and landing places.
#include "book/placeidents.h"

#include <charconv>

namespace book {

namespace {

// Reads the column as text and parses it with from_chars. Text that does not parse leaves the
// value at 0.
double readNumber(const Statement& statement, int column) {
    const std::string text = statement.text(column);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Reads latitude at column and longitude at column + 1, in the SELECT's order. Either one NULL, or
// no nearest place, gives an empty ident.
std::string identAt(const std::vector<logbook::Place>& places, const Statement& query, int column) {
    if (query.isNull(column) || query.isNull(column + 1)) return {};
    const logbook::Place* place =
        logbook::nearestPlace(places, readNumber(query, column), readNumber(query, column + 1));
    return place ? place->ident : std::string();
}

// A place entered by hand is an airfield where its text is the code of one of the book's places.
std::string identOf(const std::vector<logbook::Place>& places,
                    const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    for (const logbook::Place& place : places)
        if (place.ident == *text) return place.ident;
    return {};
}

} // namespace

// With no places in the book, every ident stays empty. Flights entered by hand match their typed
// text against place codes. Others look up their stored positions by logger and start time. A
// flight with no row keeps empty idents.
std::vector<FlightIdents> flightIdents(Database& db, const std::vector<FlightRow>& flights) {
    std::vector<FlightIdents> idents(flights.size());
    const std::vector<logbook::Place> places = loadPlaces(db);
    if (places.empty()) return idents;
    Statement query(db, "SELECT takeoff_lat, takeoff_lon, landing_lat, landing_lon FROM flights "
                        "WHERE logger = ? AND start_time = ?");
    for (std::size_t k = 0; k < flights.size(); ++k) {
        if (flights[k].byHand) {
            idents[k] = {identOf(places, flights[k].takeoffPlace),
                         identOf(places, flights[k].landingPlace)};
            continue;
        }
        query.bind(1, flights[k].logger).bind(2, std::int64_t{flights[k].start});
        if (query.step()) idents[k] = {identAt(places, query, 0), identAt(places, query, 2)};
        // One prepared statement serves every flight; reset() readies it for the next binding.
        query.reset();
    }
    return idents;
}

} // namespace book
