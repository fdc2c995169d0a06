// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook report: the logbook as one offline HTML page, with the status and maintenance at the top,
// its totals, a chart of the hours per month, the cruise trend and a section per flight with its
// figures, track and (for recent flights) profiles.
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
#include "book/enginereport.h"
#include "book/files.h"
#include "book/logbook.h"
#include "book/logbookfiles.h"
#include "book/monthchart.h"
#include "book/placeidents.h"
#include "book/reportcurrency.h"
#include "book/reporttable.h"
#include "exports/chart_map_svg.h"
#include "exports/html_output.h"
#include "exports/html_page.h"
#include "logbook/easa_pages.h"
#include "logbook/logbookfiles.h"
#include "platform/platform.h"
#include "records/figuresbuilder.h"
#include "records/time.h"

namespace book {

namespace {

using exports::appendEscaped;

// What the logbook adds to the trip report's stylesheet: the figures beside the map, the totals.
constexpr const char* kStyle = R"(
tfoot td{font-weight:600;border-top:2px solid var(--axis)}
td.n,th.n{text-align:right}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em;margin:0;align-content:start}
dt{color:var(--muted)}dd{margin:0}
.flight{display:grid;grid-template-columns:minmax(16rem,22rem) 1fr;gap:1rem;align-items:start}
@media (max-width:40rem){.flight{grid-template-columns:1fr}}
svg.months{max-width:48rem}
.legend span{margin:0 .2em 0 1em}
)";

// Without --since, the flights of the last 12 months get their profiles.
constexpr std::int64_t kProfileMonths_s = 365 * 86400;

// The flight's map from its records: the trip report's map, coloured by speed.
void appendTrack(std::string& out, Book& book, const FlightRow& flight) {
    if (flight.byHand) return; // no records
    // Only points that pass usablePosition reach the map; a flight with none gets no map at all.
    exports::TrackCollector track;
    RecordCursor cursor(book, flight.logger, flight.start, flight.end);
    while (const std::uint8_t* record = cursor.next()) {
        const records::KVdata point = records::decodeRecord(record);
        if (records::usablePosition(point)) track.add(point.lat, point.lon, point.speed);
    }
    if (track.empty()) return;
    const std::string number = std::to_string(flight.number);
    // The id carries the flight number, so each flight's map has an id of its own on the page.
    exports::writeMapSvg(out, track, std::string("Track of flight ") + number,
                         std::string("flight-") + number + "-map");
}

// The heading's id "flight-N" is the anchor the flight table's date links point to; the figures
// and the map sit side by side in the .flight grid, and the profiles follow below it.
void appendFlight(std::string& out, Book& book, const FlightRow& flight, records::LocalClock& clock,
                  bool profiles, logbook::Units units) {
    out += "<h2 id=\"flight-" + std::to_string(flight.number) + "\">Flight " +
           std::to_string(flight.number) + ", " +
           records::isoTime(flight.start, clock).substr(0, 10) + "</h2>\n<div class=\"flight\">";
    out += "<dl>";
    // Terms and values are both escaped, so logger names and notes cannot break the markup.
    auto item = [&out](std::string_view term, const std::string& value) {
        out += "<dt>";
        appendEscaped(out, term);
        out += "</dt><dd>";
        appendEscaped(out, value);
        out += "</dd>";
    };
    // HH:MM in the zone the page names; the date too where it is not the flight's.
    const std::string day = records::isoTime(flight.start, clock).substr(0, 10);
    // The ISO time's first 10 characters are the date and characters 11 to 15 are HH:MM; an engine
    // stop on the start's day shows HH:MM only, one on a later day shows the date as well, and no
    // time shows "–".
    auto when = [&clock, &day](const std::optional<std::uint32_t>& epoch) {
        if (!epoch) return std::string("–");
        const std::string iso = records::isoTime(*epoch, clock);
        return iso.substr(0, 10) == day ? iso.substr(11, 5)
                                        : iso.substr(0, 10) + " " + iso.substr(11, 5);
    };
    item("Logger", flight.name.empty() ? flight.device : flight.name + " (" + flight.device + ")");
    item("Engine start", when(flight.engineStart));
    item("Engine stop", when(flight.engineStop));
    item("Engine time", hoursMinutes(flight.engineTime_s));
    // Take-off and landing lines appear only when a take-off is known.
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
    // An empty pilot shows as "–"; "(by default)" marks a pilot and role that were not confirmed.
    item("Pilot", (flight.pilot().empty() ? std::string("–") : flight.pilot()) + ", " +
                      flight.role() + (flight.confirmed() ? "" : " (by default)"));
    if (flight.note && flight.note->passengers)
        item("Passengers", std::to_string(*flight.note->passengers));
    if (flight.note && flight.note->remarks) item("Notes", *flight.note->remarks);
    item("Distance", logbook::distanceText(flight.distance_m, units) + " " +
                         std::string(logbook::distanceUnit(units)));
    item("Max altitude", logbook::altitudeText(static_cast<double>(flight.maxAltitude_m), units) +
                             " " + std::string(logbook::altitudeUnit(units)));
    item("Max speed", logbook::speedText(flight.maxSpeed_kmh, units) + " " +
                          std::string(logbook::speedUnit(units)));
    item("Fuel used", std::to_string(flight.fuelUsed_pct) + " %");
    out += "</dl>";
    appendTrack(out, book, flight);
    out += "</div>\n";
    // Profiles need records, so flights entered by hand get none even when profiles is set.
    if (profiles && !flight.byHand) appendProfiles(out, book, flight, clock.utc());
}

} // namespace

// Writes the EASA layout to DIR/easa.html from the same filtered flights, with an optional
// brought-forward first page.
int ReportCommand::writeEasaPages(Context& context, const FlightFilter& filter,
                                  const std::vector<FlightRow>& flights) {
    Database& db = context.book.db();
    logbook::EasaPagesOptions options;
    options.rowsPerPage = rowsPerPage_;
    if (broughtForward_) {
        // The paper logbook's totals: its hours in the total time, its landings by day (it keeps
        // no split), then the book's own flights before the pages.
        Statement paper(
            db, "SELECT COALESCE(SUM(forward_hours), 0), COALESCE(SUM(forward_landings), 0) "
                "FROM pilots "
                "WHERE forward_date IS NOT NULL");
        if (paper.step()) {
            // SUM comes back as text and COALESCE gives 0 when no pilot has a forward date; hours
            // become rounded seconds, so 12.5 hours gives 45000 s.
            options.broughtForward.total_s =
                static_cast<std::int64_t>(std::llround(std::stod(paper.text(0)) * 3600));
            // The landings are truncated to a whole number and all counted by day.
            options.broughtForward.landingsDay =
                static_cast<std::int64_t>(std::stod(paper.text(1)));
        }
        // The filter is copied with since dropped and until set to since, so the earlier flights
        // keep the same device filter and end where the pages begin.
        if (filter.since) {
            FlightFilter before = filter;
            before.since.reset();
            before.until = filter.since;
            const std::vector<FlightRow> earlier = listFlights(db, before);
            for (const logbook::LogbookEntry& entry :
                 logbookEntries(db, earlier, flightIdents(db, earlier)))
                if (logbook::inPilotLogbook(entry))
                    options.broughtForward += logbook::easaFigures(entry);
        }
        options.carriedNote = "brought forward: the paper logbook's totals kept in the book" +
                              std::string(filter.since ? " and the flights before these" : "");
    }
    const std::vector<logbook::LogbookEntry> entries =
        logbookEntries(db, flights, flightIdents(db, flights));
    std::error_code error;
    // The error is not checked here; deliver's status decides the result.
    std::filesystem::create_directories(folder_, error);
    const std::string path = (std::filesystem::path(folder_) / "easa.html").string();
    if (const int status =
            deliver(logbook::easaPagesHtml(entries, options), path, context.out, context.err);
        status != 0)
        return status;
    std::fprintf(context.out, "%s: %zu flights\n", path.c_str(), entries.size());
    return 0;
}

// The options only fill the members; check validates the time range, the layout's options and the
// units before run uses them.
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
    addUnitsOption(*command, unitsText_);
    command
        ->add_option("--layout", layout_,
                     "logbook (the page of flights, chart and maps; default) or easa (the EASA "
                     "logbook as printable A4 pages, DIR/easa.html)")
        ->check(CLI::IsMember({"logbook", "easa"}))
        ->type_name("LAYOUT");
    command
        ->add_option("--rows-per-page", rowsPerPage_,
                     "the EASA pages' rows (" + std::to_string(logbook::kEasaRowsPerPageMin) +
                         " to " + std::to_string(logbook::kEasaRowsPerPageMax) + ", default " +
                         std::to_string(logbook::kEasaRowsPerPageDefault) + ")")
        ->check(CLI::Range(logbook::kEasaRowsPerPageMin, logbook::kEasaRowsPerPageMax))
        ->type_name("N");
    command->add_flag("--brought-forward", broughtForward_,
                      "the EASA pages' first page brings forward the paper logbook's totals and "
                      "the flights before --since");
    return command;
}

// Returns a usage error for a bad time range, for EASA-only options without --layout easa, or for
// bad units.
int ReportCommand::check(std::FILE* err) {
    FlightFilter filter;
    const std::string error = readTimeRange(since_, until_, utc_, filter);
    if (!error.empty()) return usageError(err, error);
    // Rows per page are compared with the default, so giving the default value explicitly with the
    // logbook layout goes unnoticed.
    if (layout_ != "easa" && (rowsPerPage_ != logbook::kEasaRowsPerPageDefault || broughtForward_))
        return usageError(err, "--rows-per-page and --brought-forward go with --layout easa");
    return checkUnitsOption(unitsText_, err);
}

// readTimeRange's error is not looked at here; check reports it, so run relies on check having
// passed.
int ReportCommand::run(Context& context) {
    FlightFilter filter;
    readTimeRange(since_, until_, utc_, filter);
    if (!device_.empty()) {
        // An unknown device stops the report before any query of flights.
        filter.logger = loggerId(context.book, device_);
        if (!filter.logger) {
            std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                         device_.c_str());
            return 1;
        }
    }
    const std::vector<FlightRow> flights = listFlights(context.book.db(), filter);
    // The EASA layout leaves here, before any HTML of the logbook page is built.
    if (layout_ == "easa") return writeEasaPages(context, filter, flights);
    const logbook::Units units = unitsInUse(context, unitsText_);
    records::LocalClock clock(utc_);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Logbook</title>\n<style>";
    page += exports::reportStyle();
    page += kStyle;
    page += kFlightTableStyle;
    page += kCurrencyStyle;
    page += kEngineReportStyle;
    page += "</style>\n</head>\n<body>\n<h1>Logbook</h1>\n<p>Times in ";
    appendEscaped(page, records::zoneName(utc_));
    page += ".</p>\n";
    const std::int64_t now = platform::currentTime();
    appendStatus(page, context.book.db(), now);
    CurrencyReport currency;
    records::LocalClock dayClock(utc_);
    // Currency is worked out for today's day number with an empty pilot; when it fails, the
    // section is left out without a message.
    const std::string currencyError =
        currencyOf(context.book.db(), "", dayNumber(static_cast<std::uint32_t>(now), dayClock),
                   utc_, currency);
    if (currencyError.empty()) appendCurrency(page, currency);
    // An empty book still gets the table with its header and totals row.
    if (flights.empty()) page += "<p>The book holds no flight here.</p>\n";
    appendFlightTable(page, flights, flightIdents(context.book.db(), flights), clock, units);
    appendMonthChart(page, flights, clock);
    appendTrend(page, context.book.db(), filter);
    // Profiles for the flights of --since, else of the last 12 months: a long book's page stays
    // small.
    const std::int64_t profilesSince = filter.since.value_or(now - kProfileMonths_s);
    for (const FlightRow& flight : flights)
        appendFlight(page, context.book, flight, clock, flight.start >= profilesSince, units);
    page += "</body>\n</html>\n";

    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // A folder that cannot be made is reported here, before writing the page.
    if (error) {
        std::fprintf(context.err, "kvbook: cannot make the folder %s: %s\n", folder_.c_str(),
                     platform::errorText(error.value()).c_str());
        return 1;
    }
    const std::filesystem::path path = std::filesystem::path(folder_) / "index.html";
    // The page's characters are written as bytes, with no conversion.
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
