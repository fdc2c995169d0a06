// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook report: the logbook as one offline HTML page, with its totals, a chart of the hours per
// month and a section per flight with its figures and track.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "book/commands.h"
#include "book/cursor.h"
#include "book/files.h"
#include "book/logbook.h"
#include "book/reportcurrency.h"
#include "exports/chart_map_svg.h"
#include "exports/html_output.h"
#include "exports/html_page.h"
#include "platform/platform.h"
#include "records/figuresbuilder.h"
#include "records/time.h"

namespace book {

namespace {

using trips::appendEscaped;

std::string number(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// What the logbook adds to the trip report's stylesheet: the figures beside the map, the totals.
constexpr const char* kStyle = R"(
tfoot td{font-weight:600;border-top:2px solid var(--axis)}
td.n,th.n{text-align:right}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em;margin:0;align-content:start}
dt{color:var(--muted)}dd{margin:0}
.flight{display:grid;grid-template-columns:minmax(16rem,22rem) 1fr;gap:1rem;align-items:start}
@media (max-width:40rem){.flight{grid-template-columns:1fr}}
svg.months{width:auto;max-width:100%}
.legend span{margin:0 .2em 0 1em}
)";

std::string clockText(const std::optional<std::uint32_t>& epoch, records::LocalClock& clock) {
    return epoch ? records::isoTime(*epoch, clock).substr(11, 5) : std::string("–");
}

void cell(std::string& out, std::string_view text, bool numeric = false) {
    out += numeric ? "<td class=\"n\">" : "<td>";
    appendEscaped(out, text);
    out += "</td>";
}

void appendTable(std::string& out, const std::vector<FlightRow>& flights,
                 records::LocalClock& clock) {
    out += "<div class=\"table\"><table><thead><tr><th class=\"n\">No</th><th>Date</th>"
           "<th>Logger</th><th>Engine</th><th>Take-off</th><th>Landing</th>"
           "<th class=\"n\">Air</th><th class=\"n\">Engine</th><th class=\"n\">Landings</th>"
           "<th class=\"n\">km</th><th class=\"n\">Max alt m</th><th class=\"n\">Max km/h</th>"
           "<th class=\"n\">Fuel %</th></tr></thead>\n<tbody>\n";
    for (const FlightRow& flight : flights) {
        out += "<tr><td class=\"n\"><a href=\"#flight-" + std::to_string(flight.number) + "\">" +
               std::to_string(flight.number) + "</a></td>";
        cell(out, records::isoTime(flight.start, clock).substr(0, 10));
        cell(out, flight.name.empty() ? flight.device : flight.name);
        cell(out, flight.engineStart ? clockText(flight.engineStart, clock) + "–" +
                                           clockText(flight.engineStop, clock)
                                     : std::string("–"));
        cell(out, flight.takeoff
                      ? clockText(flight.takeoff, clock) + " " + flight.takeoffPlace.value_or("")
                      : std::string("–"));
        cell(out, flight.landing
                      ? clockText(flight.landing, clock) + (flight.landingSeen ? " " : "* ") +
                            flight.landingPlace.value_or("")
                      : std::string("–"));
        cell(out, hoursMinutes(flight.airTime_s), true);
        cell(out, hoursMinutes(flight.engineTime_s), true);
        cell(out, std::to_string(flight.landings), true);
        cell(out, number(flight.distance_m / 1000.0, 1), true);
        cell(out, std::to_string(flight.maxAltitude_m), true);
        cell(out, number(flight.maxSpeed_kmh, 0), true);
        cell(out, std::to_string(flight.fuelUsed_pct), true);
        out += "</tr>\n";
    }
    const FlightTotals totals = sumFlights(flights);
    out += "</tbody><tfoot><tr><td></td>";
    cell(out, "Total");
    cell(out, std::to_string(totals.flights) + (totals.flights == 1 ? " flight" : " flights"));
    out += "<td></td><td></td><td></td>";
    cell(out, hoursMinutes(totals.airTime_s), true);
    cell(out, hoursMinutes(totals.engineTime_s), true);
    cell(out, std::to_string(totals.landings), true);
    cell(out, number(totals.distance_m / 1000.0, 1), true);
    out += "<td></td><td></td><td></td></tr></tfoot></table></div>\n";
    if (std::any_of(flights.begin(), flights.end(),
                    [](const FlightRow& flight) { return !flight.landingSeen; }))
        out += "<p>* the records end in the air: the flight lands at its last record.</p>\n";
}

// Bars of air time and engine time per month, in hours.
void appendMonthChart(std::string& out, const std::vector<FlightRow>& flights,
                      records::LocalClock& clock) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> months;
    for (const FlightRow& flight : flights) {
        auto& month = months[records::isoTime(flight.start, clock).substr(0, 7)];
        month.first += flight.airTime_s;
        month.second += flight.engineTime_s;
    }
    if (months.empty()) return;
    double most = 0;
    for (const auto& [name, times] : months)
        most = std::max(most, static_cast<double>(std::max(times.first, times.second)) / 3600.0);
    // Four gridlines at a round number of hours (a quarter hour at least), labelled h:mm.
    double step = 0.25;
    for (const double round : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
        if (4 * step >= most) break;
        step = round;
    }
    while (4 * step < most)
        step *= 2;
    const double top = 4 * step;
    constexpr double kLeft = 50;
    constexpr double kHeight = 200;
    constexpr double kBottom = 230;
    const double slot = 60;
    const double width = kLeft + slot * static_cast<double>(months.size()) + 20;
    out += "<h2>Hours per month</h2>\n<p class=\"legend\"><span style=\"color:#2b6cb0\">&#9632;"
           "</span>air time<span style=\"color:#dd8a2b\">&#9632;</span>engine time</p>\n";
    out += "<svg class=\"months\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           number(width, 0) + "\" height=\"260\" viewBox=\"0 0 " + number(width, 0) +
           " 260\" role=\"img\" aria-label=\"air and engine hours per month\">";
    for (int k = 0; k <= 4; ++k) {
        const double y = kBottom - kHeight * k / 4;
        out += "<line x1=\"" + number(kLeft, 0) + "\" x2=\"" + number(width - 10, 0) + "\" y1=\"" +
               number(y, 1) + "\" y2=\"" + number(y, 1) + "\" stroke=\"#ddd\"/><text x=\"" +
               number(kLeft - 6, 0) + "\" y=\"" + number(y + 4, 1) +
               "\" font-size=\"11\" text-anchor=\"end\">" +
               hoursMinutes(static_cast<std::int64_t>(step * 3600) * k) + "</text>";
    }
    double x = kLeft + 8;
    for (const auto& [name, times] : months) {
        const double air = static_cast<double>(times.first) / 3600.0 / top * kHeight;
        const double engine = static_cast<double>(times.second) / 3600.0 / top * kHeight;
        out += "<rect x=\"" + number(x, 1) + "\" y=\"" + number(kBottom - air, 1) +
               "\" width=\"20\" height=\"" + number(air, 1) + "\" fill=\"#2b6cb0\"><title>" + name +
               " air time " + hoursMinutes(times.first) + "</title></rect>";
        out += "<rect x=\"" + number(x + 22, 1) + "\" y=\"" + number(kBottom - engine, 1) +
               "\" width=\"20\" height=\"" + number(engine, 1) + "\" fill=\"#dd8a2b\"><title>" +
               name + " engine time " + hoursMinutes(times.second) + "</title></rect>";
        out += "<text x=\"" + number(x + 21, 1) +
               "\" y=\"250\" font-size=\"11\" text-anchor=\"middle\">" + name + "</text>";
        x += slot;
    }
    out += "</svg>\n";
}

// The flight's map from its records: the trip report's map, coloured by speed.
void appendTrack(std::string& out, Book& book, const FlightRow& flight) {
    if (flight.byHand) return; // no records
    trips::TrackCollector track;
    RecordCursor cursor(book, flight.logger, flight.start, flight.end);
    while (const std::uint8_t* record = cursor.next()) {
        const records::KVdata point = records::decodeRecord(record);
        if (trips::usablePosition(point)) track.add(point.lat, point.lon, point.speed);
    }
    if (track.empty()) return;
    const std::string number = std::to_string(flight.number);
    trips::writeMapSvg(out, track, std::string("Track of flight ") + number,
                       std::string("flight-") + number + "-map");
}

void appendFlight(std::string& out, Book& book, const FlightRow& flight,
                  records::LocalClock& clock) {
    out += "<h2 id=\"flight-" + std::to_string(flight.number) + "\">Flight " +
           std::to_string(flight.number) + ", " +
           records::isoTime(flight.start, clock).substr(0, 10) + "</h2>\n<div class=\"flight\">";
    out += "<dl>";
    auto item = [&out](std::string_view term, const std::string& value) {
        out += "<dt>";
        appendEscaped(out, term);
        out += "</dt><dd>";
        appendEscaped(out, value);
        out += "</dd>";
    };
    auto when = [&clock](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, clock) : std::string("–");
    };
    item("Logger", flight.name.empty() ? flight.device : flight.name + " (" + flight.device + ")");
    item("Engine start", when(flight.engineStart));
    item("Engine stop", when(flight.engineStop));
    item("Engine time", hoursMinutes(flight.engineTime_s));
    if (flight.takeoff) {
        item("Take-off", when(flight.takeoff) + " " + flight.takeoffPlace.value_or(""));
        item("Landing", when(flight.landing) + " " + flight.landingPlace.value_or("") +
                            (flight.landingSeen ? "" : " (records end in the air)"));
    }
    item("Key", flight.key + (flight.byHand ? " (entered by hand)" : ""));
    item("Flight time",
         hoursMinutes(flight.flight_time_s) +
             (flight.night_time_s > 0 ? ", " + hoursMinutes(flight.night_time_s) + " at night"
                                      : ", all by day"));
    item("Air time", hoursMinutes(flight.airTime_s));
    item("Take-offs", std::to_string(flight.takeoffs) + " (" + std::to_string(flight.takeoffs_day) +
                          " by day, " + std::to_string(flight.takeoffs_night) + " at night)");
    item("Landings", std::to_string(flight.landings) + " (" + std::to_string(flight.landings_day) +
                         " by day, " + std::to_string(flight.landings_night) + " at night; " +
                         std::to_string(flight.full_stop_landings) + " full stop, " +
                         std::to_string(flight.touch_and_goes) + " touch-and-go)");
    item("Pilot", (flight.pilot().empty() ? std::string("–") : flight.pilot()) + ", " +
                      flight.role() + (flight.confirmed() ? "" : " (by default)"));
    if (flight.note && flight.note->passengers)
        item("Passengers", std::to_string(*flight.note->passengers));
    if (flight.note && flight.note->remarks) item("Notes", *flight.note->remarks);
    item("Distance", number(flight.distance_m / 1000.0, 1) + " km");
    item("Max altitude", std::to_string(flight.maxAltitude_m) + " m");
    item("Max speed", number(flight.maxSpeed_kmh, 0) + " km/h");
    item("Fuel used", std::to_string(flight.fuelUsed_pct) + " %");
    out += "</dl>";
    appendTrack(out, book, flight);
    out += "</div>\n";
}

} // namespace

CLI::App* ReportCommand::add(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("report", "write the logbook as one offline HTML page, DIR/index.html");
    command->add_option("-o", folder_, "the folder of the page (default: logbook)")
        ->type_name("DIR");
    command->add_option("--device", device_, "the flights of this logger only")->type_name("ID");
    command->add_option("--since", since_, "the flights that start at or after WHEN")
        ->type_name("WHEN");
    command->add_option("--until", until_, "the flights that start before WHEN")->type_name("WHEN");
    command->add_flag("--utc", utc_, "show times in UTC (default: local time)");
    return command;
}

int ReportCommand::check(std::FILE* err) {
    FlightFilter filter;
    const std::string error = readTimeRange(since_, until_, utc_, filter);
    return error.empty() ? -1 : usageError(err, error);
}

int ReportCommand::run(Context& context) {
    FlightFilter filter;
    readTimeRange(since_, until_, utc_, filter);
    if (!device_.empty()) {
        filter.logger = loggerId(context.book, device_);
        if (!filter.logger) {
            std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                         device_.c_str());
            return 1;
        }
    }
    const std::vector<FlightRow> flights = listFlights(context.book.db(), filter);
    records::LocalClock clock(utc_);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Logbook</title>\n<style>";
    page += trips::reportStyle();
    page += kStyle;
    page += kCurrencyStyle;
    page += "</style>\n</head>\n<body>\n<h1>Logbook</h1>\n<p>Times in ";
    appendEscaped(page, records::zoneName(utc_));
    page += ".</p>\n";
    CurrencyReport currency;
    records::LocalClock dayClock(utc_);
    const std::string currencyError = currencyOf(
        context.book.db(), "", dayNumber(static_cast<std::uint32_t>(std::time(nullptr)), dayClock),
        utc_, currency);
    if (currencyError.empty()) appendCurrency(page, currency);
    if (flights.empty()) page += "<p>The book holds no flight here.</p>\n";
    appendTable(page, flights, clock);
    appendMonthChart(page, flights, clock);
    for (const FlightRow& flight : flights)
        appendFlight(page, context.book, flight, clock);
    page += "</body>\n</html>\n";

    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const std::filesystem::path path = std::filesystem::path(folder_) / "index.html";
    const int written = writeFileSafely(
        path.string(), std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
    if (written != 0) {
        std::fprintf(context.err, "kvbook: cannot write %s: %s\n", path.string().c_str(),
                     platform::errorText(written).c_str());
        return 1;
    }
    std::fprintf(context.out, "%s: %zu flights\n", path.string().c_str(), flights.size());
    return 0;
}

} // namespace book
