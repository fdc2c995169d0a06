// SPDX-License-Identifier: GPL-2.0-or-later
// The book's places and loggers as the logbook reads them, the sums of flights, and the texts
// that every logbook command shares.
#include "book/logbook.h"

#include <cstdio>
#include <tuple>

#include "book/sqlvalues.h"
#include "records/time.h"

namespace book {

// nearestPlace gives a pointer into `places` or null; on null the take-off or landing is named by
// its bare position instead.
std::string placeName(const std::vector<logbook::Place>& places, double lat, double lon) {
    if (const logbook::Place* place = logbook::nearestPlace(places, lat, lon))
        return logbook::placeText(*place);
    return logbook::positionText(lat, lon);
}

std::vector<logbook::Place> loadPlaces(Database& db) {
    std::vector<logbook::Place> places;
    // Ordered by id, so places come back in the order they were stored; storePlaces deletes and
    // reinserts a place imported again, which moves it to the end.
    Statement query(db, "SELECT name, ident, lat, lon, elevation_ft FROM places ORDER BY id");
    while (query.step()) {
        logbook::Place place{query.text(0), query.text(1), readNumber(query, 2),
                             readNumber(query, 3), std::nullopt};
        // A NULL elevation stays unset rather than reading as 0, which would be a sea-level
        // airfield.
        if (!query.isNull(4)) place.elevation_ft = readNumber(query, 4);
        places.push_back(std::move(place));
    }
    return places;
}

// Both statements are prepared once and reused for every place. Each place's delete runs just
// before its insert, so a name and ident given twice in `places` ends as one row, the later one.
void storePlaces(Database& db, const std::vector<logbook::Place>& places) {
    // A place imported again goes to the end of the list, as a new one.
    Statement drop(db, "DELETE FROM places WHERE name = ? AND ident = ?");
    Statement insert(db, "INSERT INTO places (name, ident, lat, lon, elevation_ft) "
                         "VALUES (?, ?, ?, ?, ?)");
    for (const logbook::Place& place : places) {
        drop.bind(1, std::string_view(place.name)).bind(2, std::string_view(place.ident)).run();
        // Reset before the next place binds new values, so the statement can be run again.
        drop.reset();
        insert.bind(1, std::string_view(place.name)).bind(2, std::string_view(place.ident));
        bindNumber(insert, 3, place.lat);
        bindNumber(insert, 4, place.lon);
        if (place.elevation_ft) {
            bindNumber(insert, 5, *place.elevation_ft);
        } else {
            // An unset elevation is stored as NULL, which loadPlaces reads back as unset.
            insert.bindNull(5);
        }
        insert.run();
        insert.reset();
    }
    // An airfield's elevation is the ground level that tells touchdowns, and its name the place
    // of take-offs and landings: every flight is computed again.
    recomputeAllFlights(db);
}

// An empty list gives all-zero sums and unset first and last. The shown minutes are rounded per
// row before adding: two flights of 90 s make flight_time_s 180 (hoursMinutes shows 0:03), but
// each row shows (90 + 30) / 60 = 2 minutes, so flightTimeShown_min is 4, matching the column
// above it.
FlightTotals sumFlights(const std::vector<FlightRow>& flights) {
    FlightTotals totals;
    for (const FlightRow& flight : flights) {
        ++totals.flights;
        totals.takeoffs += flight.takeoffs;
        totals.landings += flight.landings;
        totals.full_stop_landings += flight.full_stop_landings;
        totals.touch_and_goes += flight.touch_and_goes;
        totals.landings_night += flight.landings_night;
        totals.flight_time_s += flight.flight_time_s;
        totals.night_time_s += flight.night_time_s;
        totals.airTime_s += flight.airTime_s;
        totals.engineTime_s += flight.engineTime_s;
        totals.distance_m += flight.distance_m;
        totals.flightTimeShown_min += shownMinutes(flight.flight_time_s);
        totals.nightTimeShown_min += shownMinutes(flight.night_time_s);
        totals.airTimeShown_min += shownMinutes(flight.airTime_s);
        totals.engineTimeShown_min += shownMinutes(flight.engineTime_s);
        // first and last compare start times, so the rows need not be in time order.
        if (!totals.first || flight.start < *totals.first) totals.first = flight.start;
        if (!totals.last || flight.start > *totals.last) totals.last = flight.start;
    }
    return totals;
}

// Columns that may be NULL become empty texts or an unset running time; the tailwheel flag is true
// for any nonzero integer.
std::vector<LoggerRow> listLoggers(Database& db) {
    std::vector<LoggerRow> rows;
    Statement query(db, "SELECT id, device_id, name, kind, takeoff_speed_kmh, running_time_s, "
                        "pilot, class, registration, tailwheel FROM loggers ORDER BY id");
    while (query.step()) {
        LoggerRow row;
        row.id = query.integer(0);
        row.device = query.text(1);
        row.name = query.isNull(2) ? std::string() : query.text(2);
        row.kind = query.text(3);
        row.takeoffSpeed_kmh = readNumber(query, 4);
        if (!query.isNull(5)) row.runningTime_s = query.integer(5);
        row.pilot = optionalText(query, 6).value_or("");
        row.aircraftClass = optionalText(query, 7).value_or("");
        row.registration = optionalText(query, 8).value_or("");
        row.tailwheel = query.integer(9) != 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

// An empty option text is passed on as not given. The filter's since and until are taken from
// `range` whatever text is returned.
std::string readTimeRange(const std::string& since, const std::string& until, bool utc,
                          FlightFilter& filter) {
    auto given = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    records::TimeRange range;
    std::string error = records::readTimeRange(given(since), given(until), utc, range);
    filter.since = range.since;
    filter.until = range.until;
    return error;
}

// Rounds to the nearest minute with shownMinutes, then splits it: 3929 s gives (3929 + 30) / 60 =
// 65 minutes, "1:05"; 3930 s gives 66, "1:06".
std::string hoursMinutes(std::int64_t seconds) {
    const std::int64_t minutes = shownMinutes(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return buffer;
}

} // namespace book
