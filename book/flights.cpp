// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook flights: the logbook read from the book's flights, as a table, JSON or CSV, with each
// flight's key and the pilot's note.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

#include "book/commands.h"
#include "book/cursor.h"
#include "book/logbook.h"
#include "book/logbookjson.h"
#include "records/time.h"

namespace book {

namespace {

// One CSV field, quoted when it holds a comma, a quote or a line break (RFC 4180).
void csvField(std::string& out, const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csvRow(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) out += ',';
        csvField(out, fields[k]);
    }
    out += "\r\n";
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string minutes(std::int64_t seconds) {
    return fixed(static_cast<double>(seconds) / 60.0, 1);
}

std::string flightsCsv(const std::vector<FlightRow>& flights, bool utc) {
    records::LocalClock utcClock(true);
    records::LocalClock localClock(false);
    records::LocalClock& dateClock = utc ? utcClock : localClock;
    std::string out;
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
                 "landing_utc",
                 "landing_local",
                 "landing_place",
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
    for (const FlightRow& flight : flights)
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
                     utcText(flight.landing),
                     localText(flight.landing),
                     flight.landingPlace.value_or(""),
                     flight.landingSeen ? "true" : "false",
                     minutes(flight.airTime_s),
                     hoursMinutes(flight.airTime_s),
                     minutes(flight.engineTime_s),
                     hoursMinutes(flight.engineTime_s),
                     std::to_string(flight.landings),
                     fixed(flight.distance_m, 1),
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
    const FlightTotals totals = sumFlights(flights);
    std::vector<std::string> last(45);
    last[0] = "total";
    last[15] = minutes(totals.airTime_s);
    last[16] = hoursMinutes(totals.airTime_s);
    last[17] = minutes(totals.engineTime_s);
    last[18] = hoursMinutes(totals.engineTime_s);
    last[19] = std::to_string(totals.landings);
    last[20] = fixed(totals.distance_m, 1);
    last[27] = minutes(totals.flight_time_s);
    last[28] = minutes(totals.night_time_s);
    last[29] = count(totals.takeoffs);
    last[30] = count(totals.full_stop_landings);
    last[31] = count(totals.touch_and_goes);
    csvRow(out, last);
    return out;
}

// The note in a table's cell: who flew and how, when a note says, and the remarks.
std::string noteText(const FlightRow& flight) {
    if (!flight.note) return flight.byHand ? "by hand" : "";
    std::string text = flight.byHand ? "by hand; " : "";
    if (flight.note->pilot || flight.note->role)
        text += flight.pilot() + " " + flight.role() + (flight.note->remarks ? "; " : "");
    return text + flight.note->remarks.value_or("");
}

// "HH:MM" of a time shown by `clock`, or "-".
std::string clockTime(const std::optional<std::uint32_t>& epoch, records::LocalClock& clock) {
    return epoch ? records::isoTime(*epoch, clock).substr(11, 5) : std::string("-");
}

void printTable(std::FILE* out, const std::vector<FlightRow>& flights, bool utc) {
    records::LocalClock clock(utc);
    std::fprintf(out, "Times in %s.\n", records::zoneName(utc).c_str());
    std::fprintf(out,
                 "%4s  %-10s  %-16s  %-11s  %-30s  %-30s  %5s  %6s  %3s  %7s  %5s  %4s  %4s  "
                 "%6s  %5s  %3s  %-36s  %s\n",
                 "No", "Date", "Logger", "Engine", "Take-off", "Landing", "Air", "Engine", "Ldg",
                 "km", "Alt m", "km/h", "Fuel", "Flight", "Night", "FS", "Key", "Notes");
    bool unseen = false;
    for (const FlightRow& flight : flights) {
        const std::string engine = flight.engineStart ? clockTime(flight.engineStart, clock) + "-" +
                                                            clockTime(flight.engineStop, clock)
                                                      : std::string("-");
        const std::string takeoff = flight.takeoff ? clockTime(flight.takeoff, clock) + " " +
                                                         flight.takeoffPlace.value_or("")
                                                   : std::string("-");
        std::string landing = flight.landing ? clockTime(flight.landing, clock) +
                                                   (flight.landingSeen ? " " : "* ") +
                                                   flight.landingPlace.value_or("")
                                             : std::string("-");
        unseen = unseen || !flight.landingSeen;
        std::fprintf(
            out,
            "%4lld  %-10s  %-16s  %-11s  %-30s  %-30s  %5s  %6s  %3lld  %7.1f  %5lld  "
            "%4.0f  %4lld  %6s  %5s  %3lld  %-36s  %s\n",
            static_cast<long long>(flight.number),
            records::isoTime(flight.start, clock).substr(0, 10).c_str(),
            (flight.name.empty() ? flight.device : flight.name).c_str(), engine.c_str(),
            takeoff.c_str(), landing.c_str(), hoursMinutes(flight.airTime_s).c_str(),
            hoursMinutes(flight.engineTime_s).c_str(), static_cast<long long>(flight.landings),
            flight.distance_m / 1000.0, static_cast<long long>(flight.maxAltitude_m),
            flight.maxSpeed_kmh, static_cast<long long>(flight.fuelUsed_pct),
            hoursMinutes(flight.flight_time_s).c_str(), hoursMinutes(flight.night_time_s).c_str(),
            static_cast<long long>(flight.full_stop_landings), flight.key.c_str(),
            noteText(flight).c_str());
    }
    const FlightTotals totals = sumFlights(flights);
    std::fprintf(
        out,
        "%-4s  %-10s  %-16s  %-11s  %-30s  %-30s  %5s  %6s  %3lld  %7.1f  %5s  %4s  %4s  %6s  "
        "%5s  %3lld\n",
        "", "Total",
        (std::to_string(totals.flights) + (totals.flights == 1 ? " flight" : " flights")).c_str(),
        "", "", "", hoursMinutes(totals.airTime_s).c_str(),
        hoursMinutes(totals.engineTime_s).c_str(), static_cast<long long>(totals.landings),
        totals.distance_m / 1000.0, "", "", "", hoursMinutes(totals.flight_time_s).c_str(),
        hoursMinutes(totals.night_time_s).c_str(),
        static_cast<long long>(totals.full_stop_landings));
    if (unseen)
        std::fprintf(out, "* the records end in the air: landed at the last record, not seen\n");
}

} // namespace

bool chooseLogger(Context& context, const std::string& device, FlightFilter& filter) {
    if (device.empty()) return true;
    filter.logger = loggerId(context.book, device);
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
    CLI::Option* json = command->add_flag("--json", json_, "print the logbook as JSON");
    command->add_flag("--csv", csv_, "print the logbook as CSV (RFC 4180)")->excludes(json);
    command->add_flag("--ground", ground_,
                      "the ground runs instead: the engine ran, nothing took off (taxi, run-up, "
                      "ground test)");
    return command;
}

int FlightsCommand::check(std::FILE* err) {
    FlightFilter filter;
    const std::string error = readTimeRange(since_, until_, utc_, filter);
    return error.empty() ? -1 : usageError(err, error);
}

int FlightsCommand::run(Context& context) {
    FlightFilter filter;
    readTimeRange(since_, until_, utc_, filter);
    if (!chooseLogger(context, device_, filter)) return 1;
    if (ground_) {
        filter.kinds = {"ground"};
    } else if (filter.logger) {
        // A vehicle logger's trips are drives: asked by its ID, they are listed in its place.
        for (const LoggerRow& logger : listLoggers(context.book.db()))
            if (logger.id == *filter.logger && logger.kind == "vehicle") filter.kinds = {"drive"};
    }
    const std::vector<FlightRow> flights = listFlights(context.book.db(), filter);
    // Notes are never lost, but one that no flight holds any more is said once.
    if (const std::size_t orphaned = orphanedNotes(context.book.db()).size(); orphaned > 0)
        std::fprintf(context.err,
                     "kvbook: %zu %s no flight any more (see kvbook notes --orphaned)\n", orphaned,
                     orphaned == 1 ? "note belongs to" : "notes belong to");
    if (json_) {
        std::fputs(flightsJson(flights, utc_).c_str(), context.out);
    } else if (csv_) {
        std::fputs(flightsCsv(flights, utc_).c_str(), context.out);
    } else {
        printTable(context.out, flights, utc_);
    }
    return 0;
}

} // namespace book
