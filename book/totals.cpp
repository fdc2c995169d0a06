// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook totals: flights, landings, flight, air and engine time per logger and for all; the
// engine time of ground runs counted in, drives totalled apart, totals from a paper logbook added.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

#include "book/commands.h"
#include "book/logbook.h"
#include "book/logbookjson.h"
#include "book/sqlvalues.h"
#include "records/time.h"

namespace book {

namespace {

std::string optionalIso(const std::optional<std::uint32_t>& epoch, records::LocalClock& clock) {
    return epoch ? records::isoTime(*epoch, clock) : std::string("-");
}

// The totals of a paper logbook brought forward, added to every total that runs from their date
// on (no --since, or one at or before it).
struct BroughtForward {
    std::string pilot;
    std::int64_t flight_time_s = 0;
    std::int64_t landings = 0;
    std::string date;
};

std::vector<BroughtForward> broughtForward(Database& db, const FlightFilter& filter) {
    std::vector<BroughtForward> rows;
    Statement query(db, "SELECT name, forward_hours, forward_landings, forward_date FROM pilots "
                        "WHERE forward_date IS NOT NULL ORDER BY name");
    while (query.step()) {
        const records::ParsedTime date = records::parseWhen(query.text(3), false);
        if (filter.since && date.seconds && *filter.since > *date.seconds) continue;
        rows.push_back({query.text(0),
                        static_cast<std::int64_t>(std::llround(readNumber(query, 1) * 3600)),
                        query.integer(2), query.text(3)});
    }
    return rows;
}

// The sums of `flights`, with the engine time of `ground` runs.
FlightTotals withGround(const std::vector<FlightRow>& flights,
                        const std::vector<FlightRow>& ground) {
    FlightTotals totals = sumFlights(flights);
    for (const FlightRow& run : ground)
        totals.engineTime_s += run.engineTime_s;
    return totals;
}

struct Sections {
    std::vector<LoggerRow> loggers;
    std::map<std::int64_t, std::vector<FlightRow>> flights, ground, drives; // by logger
    std::vector<FlightRow> hand;
    FlightTotals all;
    FlightTotals allDrives;
    std::vector<BroughtForward> forward;
};

void printText(std::FILE* out, Sections& s) {
    records::LocalClock clock(false);
    auto line = [&](const std::string& who, const FlightTotals& totals,
                    const std::optional<std::int64_t>& running) {
        std::fprintf(
            out, "%-16s  %7lld  %8lld  %8s  %8s  %9.1f  %-25s  %-25s  %-10s  %8s  %8s\n",
            who.c_str(), static_cast<long long>(totals.flights),
            static_cast<long long>(totals.landings), hoursMinutes(totals.airTime_s).c_str(),
            hoursMinutes(totals.engineTime_s).c_str(), totals.distance_m / 1000.0,
            optionalIso(totals.first, clock).c_str(), optionalIso(totals.last, clock).c_str(),
            running ? hoursMinutes(*running).c_str() : "-",
            hoursMinutes(totals.flight_time_s).c_str(), hoursMinutes(totals.night_time_s).c_str());
    };
    std::fprintf(out, "%-16s  %7s  %8s  %8s  %8s  %9s  %-25s  %-25s  %-10s  %8s  %8s\n", "Logger",
                 "Flights", "Landings", "Air", "Engine", "km", "First flight", "Last flight",
                 "Hour meter", "Flight", "Night");
    for (const LoggerRow& logger : s.loggers)
        if (logger.kind != "vehicle")
            line(logger.name.empty() ? logger.device : logger.name,
                 withGround(s.flights[logger.id], s.ground[logger.id]), logger.runningTime_s);
    if (!s.hand.empty()) line("By hand", sumFlights(s.hand), std::nullopt);
    for (const BroughtForward& forward : s.forward) {
        FlightTotals paper;
        paper.flight_time_s = forward.flight_time_s;
        paper.landings = forward.landings;
        line("Brought forward", paper, std::nullopt);
    }
    line("All", s.all, std::nullopt);
    bool drives = false;
    for (const LoggerRow& logger : s.loggers) {
        if (logger.kind != "vehicle") continue;
        if (!drives) std::fprintf(out, "\nDrives, totalled apart:\n");
        drives = true;
        FlightTotals totals = sumFlights(s.drives[logger.id]);
        totals.landings = 0;
        line(logger.name.empty() ? logger.device : logger.name, totals, logger.runningTime_s);
    }
}

void printJson(std::FILE* out, Sections& s) {
    records::LocalClock clock(false);
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("version");
    writer.Int(kJsonVersion);
    writer.Key("loggers");
    writer.StartArray();
    for (const LoggerRow& logger : s.loggers) {
        const bool vehicle = logger.kind == "vehicle";
        const FlightTotals totals =
            vehicle ? FlightTotals{} : withGround(s.flights[logger.id], s.ground[logger.id]);
        writer.StartObject();
        writer.Key("device");
        jsonText(writer, logger.device);
        writer.Key("name");
        jsonOptionalText(writer, logger.name.empty() ? std::nullopt : std::optional(logger.name));
        writer.Key("totals");
        totalsObject(writer, totals);
        writer.Key("drives");
        totalsObject(writer, sumFlights(s.drives[logger.id]));
        writer.Key("first_flight");
        jsonTime(writer, totals.first, clock);
        writer.Key("last_flight");
        jsonTime(writer, totals.last, clock);
        writer.Key("running_time_s");
        if (logger.runningTime_s) {
            writer.Int64(*logger.runningTime_s);
        } else {
            writer.Null();
        }
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("totals");
    totalsObject(writer, s.all);
    writer.Key("first_flight");
    jsonTime(writer, s.all.first, clock);
    writer.Key("last_flight");
    jsonTime(writer, s.all.last, clock);
    writer.Key("drives");
    totalsObject(writer, s.allDrives);
    writer.EndObject();
    std::fprintf(out, "%s\n", buffer.GetString());
}

} // namespace

CLI::App* TotalsCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "totals", "flights, landings, air time, engine time and distance per logger and for all; "
                  "drives apart");
    command->add_option("--device", device_, "this logger only")->type_name("ID");
    command->add_option("--since", since_, "the flights that start at or after WHEN")
        ->type_name("WHEN");
    command->add_option("--until", until_, "the flights that start before WHEN")->type_name("WHEN");
    command->add_flag("--json", json_, "print the totals as JSON");
    return command;
}

int TotalsCommand::check(std::FILE* err) {
    FlightFilter filter;
    const std::string error = readTimeRange(since_, until_, false, filter);
    return error.empty() ? -1 : usageError(err, error);
}

int TotalsCommand::run(Context& context) {
    FlightFilter filter;
    readTimeRange(since_, until_, false, filter);
    if (!chooseLogger(context, device_, filter)) return 1;
    Database& db = context.book.db();
    Sections s;
    const std::vector<FlightRow> flights = listFlights(db, filter);
    FlightFilter other = filter;
    other.kinds = {"ground"};
    const std::vector<FlightRow> ground = listFlights(db, other);
    other.kinds = {"drive"};
    const std::vector<FlightRow> drives = listFlights(db, other);
    for (const FlightRow& row : flights)
        (row.byHand ? s.hand : s.flights[row.logger]).push_back(row);
    for (const FlightRow& row : ground)
        s.ground[row.logger].push_back(row);
    for (const FlightRow& row : drives)
        s.drives[row.logger].push_back(row);
    for (const LoggerRow& logger : listLoggers(db))
        if (!filter.logger || logger.id == *filter.logger) s.loggers.push_back(logger);
    s.all = withGround(flights, ground);
    s.allDrives = sumFlights(drives);
    if (!filter.logger) s.forward = broughtForward(db, filter);
    for (const BroughtForward& forward : s.forward) {
        s.all.flight_time_s += forward.flight_time_s;
        s.all.landings += forward.landings;
    }
    if (json_) {
        printJson(context.out, s);
    } else {
        printText(context.out, s);
    }
    return 0;
}

} // namespace book
