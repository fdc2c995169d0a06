// SPDX-License-Identifier: GPL-2.0-or-later
// The flights and totals tables for a terminal.
#include "book/flighttable.h"

#include <algorithm>

#include "book/reporttable.h"
#include "logbook/texttable.h"
#include "records/time.h"

namespace book {

namespace {

std::string clock(const std::optional<std::uint32_t>& epoch, records::LocalClock& zone) {
    return epoch ? records::isoTime(*epoch, zone).substr(11, 5) : std::string("-");
}

std::string withUnit(const char* name, std::string_view unit) {
    return std::string(name) + " " + std::string(unit);
}

std::string flightsCount(std::int64_t flights) {
    return std::to_string(flights) + (flights == 1 ? " flight" : " flights");
}

} // namespace

std::string flightsTableText(const std::vector<FlightRow>& flights,
                             const std::vector<FlightIdents>& idents, const TableOptions& options) {
    using logbook::TableColumn;
    const logbook::Units units = options.units;
    // Levels: what goes first when the table must fit (the highest level first).
    const std::vector<TableColumn> columns{
        {"No", true, 7, 0},
        {"Date", false, 0, 0},
        {"Aircraft", false, 0, 6, 16},
        {"From", false, 0, 4, 17},
        {"Off", true, 0, 0},
        {"To", false, 0, 4, 17},
        {"On", true, 0, 0},
        {"Air", true, 0, 0},
        {"Ldg", true, 0, 0},
        {"Engine", true, 2, 0},
        {"Eng time", true, 1, 0},
        {withUnit("Dist", logbook::distanceUnit(units)), true, 3, 0},
        {withUnit("Alt", logbook::altitudeUnit(units)), true, 4, 0},
        {withUnit("Speed", logbook::speedUnit(units)), true, 5, 0},
        {"Fuel %", true, 6, 0}};
    records::LocalClock zone(options.utc);
    std::vector<std::vector<std::string>> rows;
    bool unseen = false;
    for (std::size_t k = 0; k < flights.size(); ++k) {
        const FlightRow& flight = flights[k];
        const FlightIdents ident = k < idents.size() ? idents[k] : FlightIdents{};
        unseen = unseen || !flight.landingSeen;
        rows.push_back(
            {std::to_string(flight.number), records::isoTime(flight.start, zone).substr(0, 10),
             flight.name.empty() ? flight.device : flight.name,
             flight.takeoff ? tablePlace(flight.takeoffPlace, ident.takeoff) : "-",
             clock(flight.takeoff, zone),
             flight.landing ? tablePlace(flight.landingPlace, ident.landing) : "-",
             clock(flight.landing, zone) + (flight.landingSeen ? "" : "*"),
             hoursMinutes(flight.airTime_s), std::to_string(flight.landings),
             flight.engineStart
                 ? clock(flight.engineStart, zone) + "-" + clock(flight.engineStop, zone)
                 : "-",
             hoursMinutes(flight.engineTime_s), logbook::distanceText(flight.distance_m, units),
             logbook::altitudeText(static_cast<double>(flight.maxAltitude_m), units),
             logbook::speedText(flight.maxSpeed_kmh, units), std::to_string(flight.fuelUsed_pct)});
    }
    const FlightTotals totals = sumFlights(flights);
    rows.push_back({"", "Total", flightsCount(totals.flights), "", "", "", "",
                    hoursMinutes(totals.airTime_s), std::to_string(totals.landings), "",
                    hoursMinutes(totals.engineTime_s),
                    logbook::distanceText(totals.distance_m, units)});
    std::string out = "Times in " + records::zoneName(options.utc) + ".\n";
    out += logbook::layoutTable(columns, rows, options.wide);
    if (unseen) out += "* the records end in the air: landed at the last record, not seen\n";
    return out;
}

std::string totalsTableText(const std::vector<TotalsLine>& lines, const TableOptions& options) {
    using logbook::TableColumn;
    const std::vector<TableColumn> columns{
        {"Logger", false, 0, 8, 20},
        {"Flights", true, 0, 0},
        {"Landings", true, 0, 0},
        {"Air", true, 0, 0},
        {"Engine", true, 0, 0},
        {withUnit("Distance", logbook::distanceUnit(options.units)), true, 1, 0},
        {"First flight", false, 2, 0},
        {"Last flight", false, 2, 0},
        {"Hour meter", true, 3, 0}};
    records::LocalClock zone(options.utc);
    auto date = [&zone](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, zone).substr(0, 10) : std::string("-");
    };
    std::vector<std::vector<std::string>> rows;
    for (const TotalsLine& line : lines)
        rows.push_back(
            {line.who, std::to_string(line.totals.flights), std::to_string(line.totals.landings),
             hoursMinutes(line.totals.airTime_s), hoursMinutes(line.totals.engineTime_s),
             logbook::distanceText(line.totals.distance_m, options.units), date(line.totals.first),
             date(line.totals.last), line.runningTime_s ? hoursMinutes(*line.runningTime_s) : "-"});
    return "Dates in " + records::zoneName(options.utc) + ".\n" +
           logbook::layoutTable(columns, rows, options.wide);
}

} // namespace book
