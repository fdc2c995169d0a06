// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook flights: the logbook read from the book's flights, as a table, JSON or CSV, with each
// flight's key and the pilot's note.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <map>

#include "book/commands.h"
#include "book/cursor.h"
#include "book/flighttable.h"
#include "book/logbook.h"
#include "book/logbookfiles.h"
#include "book/logbookjson.h"
#include "records/time.h"

namespace book {

namespace {

// One CSV field, quoted when it holds a comma, a quote or a line break (RFC 4180).
void csvField(std::string& out, const std::string& value) {
    // Runs the flights subcommand: add registers its options, and check rejects bad combinations
    // before anything is read. run turns the options into a FlightFilter, reads the list through
    // listFlights, warns once about notes that lost their flight, and writes one of four outputs:
    // another logbook's file under --as, JSON, CSV or a table. The CSV is built here, with
    // durations and distances kept as whole tenths so that its total row adds up exactly to the
    // rows above it. A field that needs no quoting passes through unchanged.
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        out += value;
        return;
    }
    out += '"';
    // Each quote is doubled inside the surrounding quotes: a"b becomes "a""b".
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csvRow(std::string& out, const std::vector<std::string>& fields) {
    // Commas go only between fields and a CR LF ends the row; an empty list still ends a line.
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) out += ',';
        csvField(out, fields[k]);
    }
    out += "\r\n";
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    // The decimals come in as the precision argument: fixed(87.6, 0) gives "88".
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A count of tenths as "12.3".
std::string tenthsText(std::int64_t tenths) {
    // Written for a non-negative count: 123 gives "12.3" and 7 gives "0.7".
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// Minutes to a tenth ("1.5" for 90 s, to the nearest tenth) and metres to a tenth, as whole
// tenths, so that the total row is the exact sum of the values written in the rows.
std::int64_t minuteTenths(std::int64_t seconds) {
    // Six seconds make a tenth of a minute, and adding 3 rounds half up: 90 s gives 93 / 6 = 15,
    // 44 s gives 7 and 45 s gives 8.
    return (seconds + 3) / 6;
}
std::int64_t metreTenths(double metres) {
    // Rounded to the nearest tenth: 1234.56 m gives 12346, written as 1234.6.
    return std::llround(metres * 10);
}

std::string minutes(std::int64_t seconds) {
    return tenthsText(minuteTenths(seconds));
}

std::string flightsCsv(const std::vector<FlightRow>& flights,
                       const std::vector<FlightIdents>& idents, bool utc) {
    records::LocalClock utcClock(true);
    records::LocalClock localClock(false);
    // Only the date column follows utc; every time is written in both UTC and local time.
    records::LocalClock& dateClock = utc ? utcClock : localClock;
    std::string out;
    // The header has 47 columns; the total row below is sized and indexed to match, so adding a
    // column here shifts those indices.
    csvRow(out, {"number",
                 "device",
                 "name",
                 "date",
                 "engine_start_utc",
                 "engine_start_local",
                 "engine_stop_utc",
                 "engine_stop_local",
                 "takeoff_utc",
                 "takeoff_local",
                 "takeoff_place",
                 "takeoff_ident",
                 "landing_utc",
                 "landing_local",
                 "landing_place",
                 "landing_ident",
                 "landing_seen",
                 "air_time_min",
                 "air_time_hmm",
                 "engine_time_min",
                 "engine_time_hmm",
                 "landings",
                 "distance_m",
                 "max_altitude_m",
                 "max_speed_kmh",
                 "fuel_used_pct",
                 "key",
                 "kind",
                 "by_hand",
                 "flight_time_min",
                 "night_time_min",
                 "takeoffs",
                 "full_stop_landings",
                 "touch_and_goes",
                 "takeoffs_day",
                 "takeoffs_night",
                 "landings_day",
                 "landings_night",
                 "full_stop_landings_day",
                 "full_stop_landings_night",
                 "takeoffs_currency_night",
                 "full_stop_landings_currency_night",
                 "pilot",
                 "role",
                 "flying",
                 "passengers",
                 "remarks"});
    auto utcText = [&](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, utcClock) : std::string();
    };
    auto localText = [&](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, localClock) : std::string();
    };
    const auto count = [](std::int64_t value) { return std::to_string(value); };
    for (std::size_t k = 0; k < flights.size(); ++k) {
        const FlightRow& flight = flights[k];
        // idents line up with flights by position; a flight past the end of idents gets empty
        // idents.
        const FlightIdents ident = k < idents.size() ? idents[k] : FlightIdents{};
        csvRow(out, {std::to_string(flight.number),
                     flight.device,
                     flight.name,
                     records::isoTime(flight.start, dateClock).substr(0, 10),
                     utcText(flight.engineStart),
                     localText(flight.engineStart),
                     utcText(flight.engineStop),
                     localText(flight.engineStop),
                     utcText(flight.takeoff),
                     localText(flight.takeoff),
                     flight.takeoffPlace.value_or(""),
                     ident.takeoff,
                     utcText(flight.landing),
                     localText(flight.landing),
                     flight.landingPlace.value_or(""),
                     ident.landing,
                     flight.landingSeen ? "true" : "false",
                     minutes(flight.airTime_s),
                     hoursMinutes(flight.airTime_s),
                     minutes(flight.engineTime_s),
                     hoursMinutes(flight.engineTime_s),
                     std::to_string(flight.landings),
                     tenthsText(metreTenths(flight.distance_m)),
                     std::to_string(flight.maxAltitude_m),
                     fixed(flight.maxSpeed_kmh, 0),
                     std::to_string(flight.fuelUsed_pct),
                     flight.key,
                     flight.kind,
                     flight.byHand ? "true" : "false",
                     minutes(flight.flight_time_s),
                     minutes(flight.night_time_s),
                     count(flight.takeoffs),
                     count(flight.full_stop_landings),
                     count(flight.touch_and_goes),
                     count(flight.takeoffs_day),
                     count(flight.takeoffs_night),
                     count(flight.landings_day),
                     count(flight.landings_night),
                     count(flight.full_stop_landings_day),
                     count(flight.full_stop_landings_night),
                     count(flight.takeoffs_currency_night),
                     count(flight.full_stop_landings_currency_night),
                     flight.pilot(),
                     flight.role(),
                     flight.flying() ? "true" : "false",
                     flight.note && flight.note->passengers ? count(*flight.note->passengers) : "",
                     flight.note ? flight.note->remarks.value_or("") : ""});
    }
    const FlightTotals totals = sumFlights(flights);
    // 47 empty fields, of which only the summable columns are filled at their header positions: 17
    // air time, 18 its h:mm, 19 and 20 engine time, 21 landings, 22 distance, 29 flight time, 30
    // night time, and 31 to 33 take-offs, full stops and touch-and-goes.
    std::vector<std::string> last(47);
    last[0] = "total";
    // Sums each row's rounded tenths instead of rounding the summed seconds: two flights of 44 s
    // show 0.7 each and the total is 1.4, where 88 s would round to 1.5.
    const auto sumOf = [&flights](auto tenths) {
        std::int64_t sum = 0;
        for (const FlightRow& flight : flights)
            sum += tenths(flight);
        return tenthsText(sum);
    };
    last[17] = sumOf([](const FlightRow& f) { return minuteTenths(f.airTime_s); });
    // The h:mm totals come from sumFlights in whole minutes, turned back into seconds for
    // hoursMinutes.
    last[18] = hoursMinutes(totals.airTimeShown_min * 60);
    last[19] = sumOf([](const FlightRow& f) { return minuteTenths(f.engineTime_s); });
    last[20] = hoursMinutes(totals.engineTimeShown_min * 60);
    last[21] = std::to_string(totals.landings);
    last[22] = sumOf([](const FlightRow& f) { return metreTenths(f.distance_m); });
    last[29] = sumOf([](const FlightRow& f) { return minuteTenths(f.flight_time_s); });
    last[30] = sumOf([](const FlightRow& f) { return minuteTenths(f.night_time_s); });
    last[31] = count(totals.takeoffs);
    last[32] = count(totals.full_stop_landings);
    last[33] = count(totals.touch_and_goes);
    csvRow(out, last);
    return out;
}

} // namespace

bool chooseLogger(Context& context, const std::string& device, FlightFilter& filter) {
    // No device asked for leaves filter.logger unset, so every logger is listed.
    if (device.empty()) return true;
    filter.logger = loggerId(context.book, device);
    // An unknown device is reported here, and the caller returns 1 without reading any flights.
    if (filter.logger) return true;
    std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                 device.c_str());
    return false;
}

CLI::App* FlightsCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "flights", "the logbook: one row per flight with engine and air time, take-off and "
                   "landing places, and the totals");
    command->add_option("--device", device_, "the flights of this logger only")->type_name("ID");
    command->add_option("--since", since_, "the flights that start at or after WHEN")
        ->type_name("WHEN");
    command->add_option("--until", until_, "the flights that start before WHEN")->type_name("WHEN");
    command->add_flag("--utc", utc_, "show times in UTC (default: local time)");
    command->add_flag("--wide", wide_, "show every column (default: what fits 100 columns)");
    addUnitsOption(*command, unitsText_);
    CLI::Option* json = command->add_flag("--json", json_, "print the logbook as JSON");
    // --csv and --json exclude each other, and --as excludes both, so the parser rejects any two
    // output formats given together.
    CLI::Option* csv =
        command->add_flag("--csv", csv_, "print the logbook as CSV (RFC 4180)")->excludes(json);
    command
        ->add_option("--as", as_,
                     "the flights as a file for another logbook: foreflight (ForeFlight's import "
                     "file), myflightbook (MyFlightbook's import CSV) or easa (the EASA logbook "
                     "as CSV)")
        ->check(CLI::IsMember({"foreflight", "myflightbook", "easa"}))
        ->excludes(json)
        ->excludes(csv)
        ->type_name("FORMAT");
    // The parser accepts -o on its own; check refuses it without --as.
    command->add_option("-o", file_, "write the --as file to FILE (default: standard output)")
        ->type_name("FILE");
    command->add_flag("--ground", ground_,
                      "the ground runs instead: the engine ran, nothing took off (taxi, run-up, "
                      "ground test)");
    return command;
}

int FlightsCommand::check(std::FILE* err) {
    FlightFilter filter;
    // The range is parsed here only to report its error before run; this filter is thrown away.
    const std::string error = readTimeRange(since_, until_, utc_, filter);
    if (!error.empty()) return usageError(err, error);
    if (!file_.empty() && as_.empty()) return usageError(err, "-o goes with --as");
    if (!as_.empty() && ground_) return usageError(err, "--as takes flights, not ground runs");
    return checkUnitsOption(unitsText_, err);
}

int FlightsCommand::run(Context& context) {
    FlightFilter filter;
    // The error is not looked at here; check is where a range that fails to parse is reported.
    readTimeRange(since_, until_, utc_, filter);
    if (!chooseLogger(context, device_, filter)) return 1;
    if (ground_) {
        // --ground replaces the kinds even for a vehicle logger, because the drive check sits in
        // the else branch.
        filter.kinds = {"ground"};
    } else if (filter.logger) {
        // A vehicle logger's trips are drives: asked by its ID, they are listed in its place.
        for (const LoggerRow& logger : listLoggers(context.book.db()))
            if (logger.id == *filter.logger && logger.kind == "vehicle") filter.kinds = {"drive"};
    }
    // The listing is read first; orphanedNotes then reads every flight again, whatever device or
    // range was asked for, so the warning speaks for the whole book.
    const std::vector<FlightRow> flights = listFlights(context.book.db(), filter);
    // Notes are never lost, but one that no flight holds any more is said once.
    if (const std::size_t orphaned = orphanedNotes(context.book.db()).size(); orphaned > 0)
        std::fprintf(context.err,
                     "kvbook: %zu %s no flight any more (see kvbook notes --orphaned)\n", orphaned,
                     orphaned == 1 ? "note belongs to" : "notes belong to");
    if (!as_.empty()) {
        // --as leaves out the JSON, CSV and table options; each output path reads the idents for
        // the listed flights itself.
        const std::string text =
            logbookFile(as_, logbookEntries(context.book.db(), flights,
                                            flightIdents(context.book.db(), flights)));
        // Whatever deliver returns becomes the exit code of the command.
        return deliver(text, file_, context.out, context.err);
    }
    if (json_) {
        std::fputs(flightsJson(flights, utc_).c_str(), context.out);
    } else if (csv_) {
        std::fputs(flightsCsv(flights, flightIdents(context.book.db(), flights), utc_).c_str(),
                   context.out);
    } else {
        // Only the table takes the wide and units options; JSON and CSV get just the choice of
        // clock.
        const TableOptions options{utc_, wide_, unitsInUse(context, unitsText_)};
        std::fputs(
            flightsTableText(flights, flightIdents(context.book.db(), flights), options).c_str(),
            context.out);
    }
    return 0;
}
} // namespace book
