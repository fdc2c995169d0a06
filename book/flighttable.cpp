// SPDX-License-Identifier: GPL-2.0-or-later
// The flights and totals tables for a terminal.
#include "book/flighttable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "book/reporttable.h"
#include "logbook/texttable.h"
#include "records/time.h"

namespace book {

namespace {

std::string clock(const std::optional<std::uint32_t>& epoch, records::LocalClock& zone) {
    // Characters 11 to 15 of the ISO time are its HH:MM; an absent time shows as "-".
    return epoch ? records::isoTime(*epoch, zone).substr(11, 5) : std::string("-");
}

// A heading with its unit after one space.
std::string withUnit(const char* name, std::string_view unit) {
    return std::string(name) + " " + std::string(unit);
}

// "3 flights", "1 ground run", "2 drives": the rows counted by what they are.
std::string flightsCount(std::int64_t count, const std::vector<FlightRow>& rows) {
    // std::all_of is true for an empty range, so without allOf an empty list would be called
    // ground runs; with it, zero rows read "0 flights".
    const bool allOf = !rows.empty();
    const auto all = [&rows, allOf](const char* kind) {
        return allOf && std::all_of(rows.begin(), rows.end(),
                                    [kind](const FlightRow& row) { return row.kind == kind; });
    };
    // Ground and drive are chosen only when every row is of that kind; any mix is counted as
    // flights.
    const char* noun = all("ground") ? " ground run" : all("drive") ? " drive" : " flight";
    // The number comes from the caller, not from rows.size(); only a count of exactly 1 drops the
    // "s", so 1 gives "1 drive" and 2 gives "2 drives".
    return std::to_string(count) + noun + (count == 1 ? "" : "s");
}

} // namespace

// Without a note the cell reads "by hand" or nothing. With one, for example a by-hand flight with
// a pilot and remarks "x", it reads "by hand; " then pilot() and role() then "; x". The "; " after
// pilot and role is added only when remarks follow.
std::string noteText(const FlightRow& flight) {
    if (!flight.note) return flight.byHand ? "by hand" : "";
    std::string text = flight.byHand ? "by hand; " : "";
    if (flight.note->pilot || flight.note->role)
        text += flight.pilot() + " " + flight.role() + (flight.note->remarks ? "; " : "");
    return text + flight.note->remarks.value_or("");
}

namespace {

std::string aircraftOf(const FlightRow& flight) {
    // The registration comes first, then the name, then the device.
    if (!flight.registration.empty()) return flight.registration;
    return flight.name.empty() ? flight.device : flight.name;
}

// These twenty columns are matched to flightCells' twenty cells, and to the totals row of
// flightsTableText, by position alone, so a column added or moved must be changed in all three.
std::vector<logbook::TableColumn> flightColumns(logbook::Units units) {
    // Levels: what goes first when the table must fit (the highest level first).
    // The key names the flight for every command that writes to it: always shown. The date, in
    // the zone of the heading, goes before the places and times where the room is short (the
    // key holds the UTC date).
    return {{"No", true, 10, 0},
            {"Key", false, 0, 0},
            {"Date", false, 1, 0},
            {"Aircraft", false, 0, 6, 8},
            {"From", false, 0, 4, 17},
            {"Off", true, 0, 0},
            {"To", false, 0, 4, 17},
            {"On", true, 0, 0},
            {"Time", true, 0, 0},
            {"Night", true, 2, 0},
            {"Ldg", true, 0, 0},
            {"FS", true, 2, 0},
            {"Air", true, 0, 0},
            {"Engine", true, 5, 0},
            {"Eng time", true, 5, 0},
            {withUnit("Dist", logbook::distanceUnit(units)), true, 6, 0},
            {withUnit("Alt", logbook::altitudeUnit(units)), true, 7, 0},
            {withUnit("Speed", logbook::speedUnit(units)), true, 8, 0},
            {"Fuel %", true, 9, 0},
            {"Notes", false, 4, 6, 16}};
}

// A position as "47.26N 11.34E" (about a kilometre) where a table has no room for four decimals;
// any other place text as it is.
std::string compactPlace(const std::string& text) {
    // Read by hand: a scanf "%lf" would take the E of "11.3439E" for an exponent.
    const std::size_t space = text.find(' ');
    // The text needs a space, at least two characters before it (a digit and the N or S) and at
    // least two after it; anything shorter is returned unchanged.
    if (space == std::string::npos || space < 2 || text.size() < space + 3) return text;
    const char ns = text[space - 1];
    const char ew = text.back();
    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) return text;
    // For "47.2634N 11.3439E", the space is at index 8, latText is "47.2634" and lonText is
    // "11.3439", each without its hemisphere letter.
    const std::string latText = text.substr(0, space - 1);
    const std::string lonText = text.substr(space + 1, text.size() - space - 2);
    // Only digits and dots may remain, so signs, exponents and words leave the place text as it
    // was.
    if (latText.find_first_not_of("0123456789.") != std::string::npos ||
        lonText.find_first_not_of("0123456789.") != std::string::npos)
        return text;
    char buffer[48];
    // Each figure is rounded to two decimals: 47.2634 gives 47.26, and the whole reads "47.26N
    // 11.34E".
    std::snprintf(buffer, sizeof buffer, "%.2f%c %.2f%c", std::strtod(latText.c_str(), nullptr), ns,
                  std::strtod(lonText.c_str(), nullptr), ew);
    return buffer;
}

std::vector<std::string> flightCells(const FlightRow& flight, const FlightIdents& ident,
                                     records::LocalClock& zone, const TableOptions& options) {
    const logbook::Units units = options.units;
    // Flights entered by hand show "-" for engine time, distance, altitude, speed and fuel.
    const bool recorded = !flight.byHand;
    // A missing place shows as "-"; the wide table keeps the full place text, and the narrow one
    // shortens positions.
    auto place = [&options](const std::optional<std::string>& text, const std::string& code) {
        if (!text) return std::string("-");
        const std::string shown = tablePlace(text, code);
        return options.wide ? shown : compactPlace(shown);
    };
    return {
        std::to_string(flight.number),
        flight.key,
        records::isoTime(flight.takeoff.value_or(flight.start), zone).substr(0, 10),
        aircraftOf(flight),
        place(flight.takeoffPlace, ident.takeoff),
        clock(flight.takeoff, zone),
        place(flight.landingPlace, ident.landing),
        clock(flight.landing, zone) + (flight.landingSeen ? "" : "*"),
        hoursMinutes(flight.flight_time_s),
        hoursMinutes(flight.night_time_s),
        std::to_string(flight.landings),
        std::to_string(flight.full_stop_landings),
        hoursMinutes(flight.airTime_s),
        flight.engineStart ? clock(flight.engineStart, zone) + "-" + clock(flight.engineStop, zone)
                           : "-",
        recorded ? hoursMinutes(flight.engineTime_s) : "-",
        recorded ? logbook::distanceText(flight.distance_m, units) : "-",
        recorded ? logbook::altitudeText(static_cast<double>(flight.maxAltitude_m), units) : "-",
        recorded ? logbook::speedText(flight.maxSpeed_kmh, units) : "-",
        recorded ? std::to_string(flight.fuelUsed_pct) : "-",
        noteText(flight)};
}

} // namespace

// idents are matched to flights by index, and a flight with no entry gets a default FlightIdents.
std::string flightsTableText(const std::vector<FlightRow>& flights,
                             const std::vector<FlightIdents>& idents, const TableOptions& options) {
    records::LocalClock zone(options.utc);
    std::vector<std::vector<std::string>> rows;
    bool unseen = false;
    for (std::size_t k = 0; k < flights.size(); ++k) {
        // If any flight's landing was not seen, the footnote is printed once under the table.
        unseen = unseen || !flights[k].landingSeen;
        rows.push_back(
            flightCells(flights[k], k < idents.size() ? idents[k] : FlightIdents{}, zone, options));
    }
    const FlightTotals totals = sumFlights(flights);
    // The totals row fills the columns only as far as distance. Its times come from the Shown_min
    // totals, turned back into seconds for hoursMinutes, and its engine range cell is empty.
    rows.push_back({"", "Total: " + flightsCount(totals.flights, flights), "", "", "", "", "", "",
                    hoursMinutes(totals.flightTimeShown_min * 60),
                    hoursMinutes(totals.nightTimeShown_min * 60), std::to_string(totals.landings),
                    std::to_string(totals.full_stop_landings),
                    hoursMinutes(totals.airTimeShown_min * 60), "",
                    hoursMinutes(totals.engineTimeShown_min * 60),
                    logbook::distanceText(totals.distance_m, options.units)});
    // The heading line names the zone used by every time and date below it.
    std::string out = "Times in " + records::zoneName(options.utc) + ".\n";
    out += logbook::layoutTable(flightColumns(options.units), rows, options.wide);
    if (unseen) out += "* the records end in the air: landed at the last record, not seen\n";
    return out;
}

// The eleven columns match the eleven cells of each row by position. Unlike the flights table's
// totals row, these times come from the summed seconds, and a logger without an hour meter shows
// "-".
std::string totalsTableText(const std::vector<TotalsLine>& lines, const TableOptions& options) {
    using logbook::TableColumn;
    const std::vector<TableColumn> columns{
        {"Logger", false, 0, 8, 20},
        {"Flights", true, 0, 0},
        {"Landings", true, 0, 0},
        {"Time", true, 0, 0},
        {"Night", true, 0, 0},
        {"Air", true, 1, 0},
        {"Engine", true, 0, 0},
        {withUnit("Distance", logbook::distanceUnit(options.units)), true, 2, 0},
        {"First flight", false, 3, 0},
        {"Last flight", false, 3, 0},
        {"Hour meter", true, 4, 0}};
    records::LocalClock zone(options.utc);
    auto date = [&zone](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, zone).substr(0, 10) : std::string("-");
    };
    std::vector<std::vector<std::string>> rows;
    for (const TotalsLine& line : lines)
        rows.push_back(
            {line.who, std::to_string(line.totals.flights), std::to_string(line.totals.landings),
             hoursMinutes(line.totals.flight_time_s), hoursMinutes(line.totals.night_time_s),
             hoursMinutes(line.totals.airTime_s), hoursMinutes(line.totals.engineTime_s),
             logbook::distanceText(line.totals.distance_m, options.units), date(line.totals.first),
             date(line.totals.last), line.runningTime_s ? hoursMinutes(*line.runningTime_s) : "-"});
    return logbook::layoutTable(columns, rows, options.wide);
}

} // namespace book
