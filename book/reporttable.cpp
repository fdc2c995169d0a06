// SPDX-License-Identifier: GPL-2.0-or-later
// The report's table of flights.
#include "book/reporttable.h"

#include <algorithm>

#include "exports/html_output.h"
#include "logbook/filetext.h"

namespace book {

// On a narrow screen, the padding and font shrink and the place cells may wrap within a bounded
// width.
const char* const kFlightTableStyle = R"(
table.flights td.place,table.flights th.place{text-align:left}
@media (max-width:40rem){table.flights th,table.flights td{padding:.25rem .3rem}
table.flights{font-size:.8rem}table.flights td.place{white-space:normal;min-width:5.5em;max-width:7.5em}}
)";

namespace {

using exports::appendEscaped;

// The title shows only when it is set and differs from the cell's text, such as the full place
// text behind an airfield code.
void cell(std::string& out, std::string_view text, const char* cls = nullptr,
          const std::string& title = {}) {
    out += "<td";
    if (cls) {
        out += " class=\"";
        out += cls;
        out += "\"";
    }
    if (!title.empty() && title != text) {
        out += " title=\"";
        appendEscaped(out, title);
        out += "\"";
    }
    out += ">";
    appendEscaped(out, text);
    out += "</td>";
}

// Characters 11 to 15 of the ISO time are HH:MM; no time gives "–".
std::string clock(const std::optional<std::uint32_t>& epoch, records::LocalClock& zone) {
    return epoch ? records::isoTime(*epoch, zone).substr(11, 5) : std::string("–");
}

void appendHead(std::string& out, logbook::Units units) {
    const std::string distance(logbook::distanceUnit(units));
    const std::string altitude(logbook::altitudeUnit(units));
    const std::string speed(logbook::speedUnit(units));
    out +=
        "<div class=\"table\"><table class=\"flights\"><thead><tr><th>Date</th>"
        "<th class=\"place\">Take-off</th><th class=\"place\">Landing</th><th class=\"n\">Air</th>"
        "<th class=\"n\">Ldg</th><th>Logger</th><th class=\"n\">Engine</th>"
        "<th class=\"n\">Engine time</th><th class=\"n\">Distance " +
        distance + "</th><th class=\"n\">Max alt " + altitude + "</th><th class=\"n\">Max speed " +
        speed + "</th><th class=\"n\">Fuel %</th></tr></thead>\n<tbody>\n";
}

} // namespace

// The ident wins when set; otherwise the stored place, else "–".
std::string tablePlace(const std::optional<std::string>& place, const std::string& ident) {
    if (!ident.empty()) return ident;
    return place ? *place : std::string("–");
}

void appendFlightTable(std::string& out, const std::vector<FlightRow>& flights,
                       const std::vector<FlightIdents>& idents, records::LocalClock& zone,
                       logbook::Units units) {
    appendHead(out, units);
    for (std::size_t k = 0; k < flights.size(); ++k) {
        const FlightRow& flight = flights[k];
        // When idents runs short, a flight gets empty idents, so its places fall back to their
        // text.
        const FlightIdents ident = k < idents.size() ? idents[k] : FlightIdents{};
        const std::string number = std::to_string(flight.number);
        // The date links to the "flight-N" heading that appendFlight writes.
        out += "<tr><td><a href=\"#flight-" + number + "\">" +
               records::isoTime(flight.start, zone).substr(0, 10) + "</a></td>";
        // The time, then the place, which a phone wraps below it.
        cell(out,
             clock(flight.takeoff, zone) + " " + tablePlace(flight.takeoffPlace, ident.takeoff),
             "place", flight.takeoffPlace.value_or(""));
        cell(out,
             clock(flight.landing, zone) + (flight.landingSeen ? " " : "* ") +
                 tablePlace(flight.landingPlace, ident.landing),
             "place", flight.landingPlace.value_or(""));
        cell(out, hoursMinutes(flight.airTime_s), "n");
        cell(out, std::to_string(flight.landings), "n");
        cell(out, flight.name.empty() ? flight.device : flight.name);
        // The engine span appears only when an engine start is known.
        cell(out,
             flight.engineStart
                 ? clock(flight.engineStart, zone) + "–" + clock(flight.engineStop, zone)
                 : std::string("–"),
             "n");
        cell(out, hoursMinutes(flight.engineTime_s), "n");
        cell(out, logbook::distanceText(flight.distance_m, units), "n");
        cell(out, logbook::altitudeText(static_cast<double>(flight.maxAltitude_m), units), "n");
        cell(out, logbook::speedText(flight.maxSpeed_kmh, units), "n");
        cell(out, std::to_string(flight.fuelUsed_pct), "n");
        out += "</tr>\n";
    }
    // The totals are given in minutes, so they are multiplied by 60 to get the seconds
    // hoursMinutes takes.
    const FlightTotals totals = sumFlights(flights);
    out += "</tbody><tfoot><tr>";
    cell(out, "Total");
    cell(out, std::to_string(totals.flights) + (totals.flights == 1 ? " flight" : " flights"));
    // Empty cells keep the footer aligned with the twelve columns; the flight count sits under the
    // take-off heading.
    out += "<td></td>";
    cell(out, hoursMinutes(totals.airTimeShown_min * 60), "n");
    cell(out, std::to_string(totals.landings), "n");
    out += "<td></td><td></td>";
    cell(out, hoursMinutes(totals.engineTimeShown_min * 60), "n");
    cell(out, logbook::distanceText(totals.distance_m, units), "n");
    out += "<td></td><td></td><td></td></tr></tfoot></table></div>\n";
    // The note is added only when at least one row carries the "*".
    if (std::any_of(flights.begin(), flights.end(),
                    [](const FlightRow& flight) { return !flight.landingSeen; }))
        out += "<p>* the records end in the air: the flight lands at its last record.</p>\n";
}

} // namespace book
