// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook flights and kvbook totals: the logbook read from the book's flights, as a table, JSON or
// CSV, and its sums per logger.
#include <CLI/CLI.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>

#include "book/commands.h"
#include "book/cursor.h"
#include "book/flighttable.h"
#include "book/logbook.h"
#include "records/time.h"

namespace book {

namespace {

// The version of the JSON of `flights --json` and `totals --json`; a change that breaks readers
// raises it.
constexpr int kJsonVersion = 1;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void key(Writer& writer, const char* name) {
    writer.Key(name);
}

void text(Writer& writer, const std::string& value) {
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

void optionalText(Writer& writer, const std::optional<std::string>& value) {
    if (value) {
        text(writer, *value);
    } else {
        writer.Null();
    }
}

void time(Writer& writer, const std::optional<std::uint32_t>& epoch, records::LocalClock& clock) {
    if (epoch) {
        text(writer, records::isoTime(*epoch, clock));
    } else {
        writer.Null();
    }
}

void totalsObject(Writer& writer, const FlightTotals& totals) {
    writer.StartObject();
    key(writer, "flights");
    writer.Int64(totals.flights);
    key(writer, "landings");
    writer.Int64(totals.landings);
    key(writer, "air_time_s");
    writer.Int64(totals.airTime_s);
    key(writer, "engine_time_s");
    writer.Int64(totals.engineTime_s);
    key(writer, "distance_m");
    writer.Double(std::round(totals.distance_m * 10) / 10);
    writer.EndObject();
}

std::string flightsJson(const std::vector<FlightRow>& flights, bool utc) {
    records::LocalClock clock(utc);
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    key(writer, "version");
    writer.Int(kJsonVersion);
    key(writer, "flights");
    writer.StartArray();
    for (const FlightRow& flight : flights) {
        writer.StartObject();
        key(writer, "number");
        writer.Int64(flight.number);
        key(writer, "device");
        text(writer, flight.device);
        key(writer, "name");
        if (flight.name.empty()) {
            writer.Null();
        } else {
            text(writer, flight.name);
        }
        key(writer, "date");
        text(writer, records::isoTime(flight.start, clock).substr(0, 10));
        key(writer, "engine_start");
        time(writer, flight.engineStart, clock);
        key(writer, "engine_stop");
        time(writer, flight.engineStop, clock);
        key(writer, "takeoff");
        time(writer, flight.takeoff, clock);
        key(writer, "takeoff_place");
        optionalText(writer, flight.takeoffPlace);
        key(writer, "landing");
        time(writer, flight.landing, clock);
        key(writer, "landing_place");
        optionalText(writer, flight.landingPlace);
        key(writer, "landing_seen");
        writer.Bool(flight.landingSeen);
        key(writer, "air_time_s");
        writer.Int64(flight.airTime_s);
        key(writer, "engine_time_s");
        writer.Int64(flight.engineTime_s);
        key(writer, "landings");
        writer.Int64(flight.landings);
        key(writer, "distance_m");
        writer.Double(std::round(flight.distance_m * 10) / 10);
        key(writer, "max_altitude_m");
        writer.Int64(flight.maxAltitude_m);
        key(writer, "max_speed_kmh");
        writer.Double(flight.maxSpeed_kmh);
        key(writer, "fuel_used_pct");
        writer.Int64(flight.fuelUsed_pct);
        writer.EndObject();
    }
    writer.EndArray();
    key(writer, "totals");
    totalsObject(writer, sumFlights(flights));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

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
                 "fuel_used_pct"});
    auto utcText = [&](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, utcClock) : std::string();
    };
    auto localText = [&](const std::optional<std::uint32_t>& epoch) {
        return epoch ? records::isoTime(*epoch, localClock) : std::string();
    };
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
                     std::to_string(flight.fuelUsed_pct)});
    const FlightTotals totals = sumFlights(flights);
    std::vector<std::string> last(24);
    last[0] = "total";
    last[15] = minutes(totals.airTime_s);
    last[16] = hoursMinutes(totals.airTime_s);
    last[17] = minutes(totals.engineTime_s);
    last[18] = hoursMinutes(totals.engineTime_s);
    last[19] = std::to_string(totals.landings);
    last[20] = fixed(totals.distance_m, 1);
    csvRow(out, last);
    return out;
}

// Resolves --device into the filter; false (after the message) when the book lacks the logger.
bool chooseLogger(Context& context, const std::string& device, FlightFilter& filter) {
    if (device.empty()) return true;
    filter.logger = loggerId(context.book, device);
    if (filter.logger) return true;
    std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                 device.c_str());
    return false;
}

} // namespace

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
    command->add_flag("--csv", csv_, "print the logbook as CSV (RFC 4180)")->excludes(json);
    return command;
}

int FlightsCommand::check(std::FILE* err) {
    FlightFilter filter;
    const std::string error = readTimeRange(since_, until_, utc_, filter);
    if (!error.empty()) return usageError(err, error);
    return checkUnitsOption(unitsText_, err);
}

int FlightsCommand::run(Context& context) {
    FlightFilter filter;
    readTimeRange(since_, until_, utc_, filter);
    if (!chooseLogger(context, device_, filter)) return 1;
    const std::vector<FlightRow> flights = listFlights(context.book.db(), filter);
    if (json_) {
        std::fputs(flightsJson(flights, utc_).c_str(), context.out);
    } else if (csv_) {
        std::fputs(flightsCsv(flights, utc_).c_str(), context.out);
    } else {
        const TableOptions options{utc_, wide_, unitsInUse(context, unitsText_)};
        std::fputs(
            flightsTableText(flights, flightIdents(context.book.db(), flights), options).c_str(),
            context.out);
    }
    return 0;
}

CLI::App* TotalsCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "totals", "flights, landings, air time, engine time and distance per logger and for all");
    command->add_option("--device", device_, "this logger only")->type_name("ID");
    command->add_option("--since", since_, "the flights that start at or after WHEN")
        ->type_name("WHEN");
    command->add_option("--until", until_, "the flights that start before WHEN")->type_name("WHEN");
    command->add_flag("--wide", wide_, "show every column (default: what fits 100 columns)");
    addUnitsOption(*command, unitsText_);
    command->add_flag("--json", json_, "print the totals as JSON");
    return command;
}

int TotalsCommand::check(std::FILE* err) {
    FlightFilter filter;
    const std::string error = readTimeRange(since_, until_, false, filter);
    if (!error.empty()) return usageError(err, error);
    return checkUnitsOption(unitsText_, err);
}

int TotalsCommand::run(Context& context) {
    FlightFilter filter;
    readTimeRange(since_, until_, false, filter);
    if (!chooseLogger(context, device_, filter)) return 1;
    const std::vector<FlightRow> flights = listFlights(context.book.db(), filter);
    std::map<std::int64_t, std::vector<FlightRow>> byLogger;
    for (const FlightRow& flight : flights)
        byLogger[flight.logger].push_back(flight);
    records::LocalClock clock(false);
    std::vector<LoggerRow> loggers;
    for (const LoggerRow& logger : listLoggers(context.book.db()))
        if (!filter.logger || logger.id == *filter.logger) loggers.push_back(logger);

    if (json_) {
        rapidjson::StringBuffer buffer;
        Writer writer(buffer);
        writer.StartObject();
        key(writer, "version");
        writer.Int(kJsonVersion);
        key(writer, "loggers");
        writer.StartArray();
        for (const LoggerRow& logger : loggers) {
            const FlightTotals totals = sumFlights(byLogger[logger.id]);
            writer.StartObject();
            key(writer, "device");
            text(writer, logger.device);
            key(writer, "name");
            if (logger.name.empty()) {
                writer.Null();
            } else {
                text(writer, logger.name);
            }
            key(writer, "totals");
            totalsObject(writer, totals);
            key(writer, "first_flight");
            time(writer, totals.first, clock);
            key(writer, "last_flight");
            time(writer, totals.last, clock);
            key(writer, "running_time_s");
            if (logger.runningTime_s) {
                writer.Int64(*logger.runningTime_s);
            } else {
                writer.Null();
            }
            writer.EndObject();
        }
        writer.EndArray();
        const FlightTotals all = sumFlights(flights);
        key(writer, "totals");
        totalsObject(writer, all);
        key(writer, "first_flight");
        time(writer, all.first, clock);
        key(writer, "last_flight");
        time(writer, all.last, clock);
        writer.EndObject();
        std::fprintf(context.out, "%s\n", buffer.GetString());
        return 0;
    }

    std::vector<TotalsLine> lines;
    for (const LoggerRow& logger : loggers)
        lines.push_back({logger.name.empty() ? logger.device : logger.name,
                         sumFlights(byLogger[logger.id]), logger.runningTime_s});
    lines.push_back({"All", sumFlights(flights), std::nullopt});
    const TableOptions options{false, wide_, unitsInUse(context, unitsText_)};
    std::fputs(totalsTableText(lines, options).c_str(), context.out);
    return 0;
}

} // namespace book
