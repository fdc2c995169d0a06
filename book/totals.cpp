// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook totals: flights, landings, flight, air and engine time per logger and for all; the
// engine time of ground runs counted in, drives totalled apart, totals from a paper logbook added.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>

#include "book/commands.h"
#include "book/flighttable.h"
#include "book/logbook.h"
#include "book/logbookjson.h"
#include "book/sqlvalues.h"
#include "records/time.h"

namespace book {

namespace {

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
        // A row is dropped only when --since is given, its date parses to seconds, and --since is
        // later. A date that does not parse is always kept, and --until is not applied to these
        // rows.
        if (filter.since && date.seconds && *filter.since > *date.seconds) continue;
        // The paper hours become whole seconds, rounded to the nearest: 12.5 hours gives 45000 s.
        rows.push_back({query.text(0),
                        static_cast<std::int64_t>(std::llround(readNumber(query, 1) * 3600)),
                        query.integer(2), query.text(3)});
    }
    return rows;
}

// The sums of `flights`, with the engine time of `ground` runs.
FlightTotals withGround(const std::vector<FlightRow>& flights,
                        const std::vector<FlightRow>& ground) {
    // Ground runs add only their engine time. Flights, landings and air time come from `flights`
    // alone.
    FlightTotals totals = sumFlights(flights);
    for (const FlightRow& run : ground)
        totals.engineTime_s += run.engineTime_s;
    return totals;
}

// Everything a printer needs, collected once by run(). The per-logger maps are keyed by logger id,
// and `hand` holds the flights entered by hand whatever their logger. `all` already includes
// ground engine time and the brought-forward totals.
struct Sections {
    std::vector<LoggerRow> loggers;
    std::map<std::int64_t, std::vector<FlightRow>> flights, ground, drives; // by logger
    std::vector<FlightRow> hand;
    FlightTotals all;
    FlightTotals allDrives;
    std::vector<BroughtForward> forward;
};

// `all` with its times made the sums of the whole minutes that `lines` show, so that the All row
// adds up as read (each row rounds its own seconds); the exact seconds stay in JSON.
FlightTotals shownSum(const std::vector<TotalsLine>& lines, FlightTotals all) {
    // Landings and the other counts keep their exact values from `all`. Only the four times are
    // rebuilt, each as a line's shown minutes times 60, so a line showing 2 minutes contributes
    // 120 s.
    all.flight_time_s = all.night_time_s = all.airTime_s = all.engineTime_s = 0;
    for (const TotalsLine& line : lines) {
        all.flight_time_s += shownMinutes(line.totals.flight_time_s) * 60;
        all.night_time_s += shownMinutes(line.totals.night_time_s) * 60;
        all.airTime_s += shownMinutes(line.totals.airTime_s) * 60;
        all.engineTime_s += shownMinutes(line.totals.engineTime_s) * 60;
    }
    return all;
}

void printText(std::FILE* out, Sections& s, const TableOptions& options) {
    std::vector<TotalsLine> lines;
    // Vehicle loggers stay out of the flight table and go to the drives table below. operator[]
    // inserts an empty list for a logger with no flights, which is why `s` is taken by non-const
    // reference.
    for (const LoggerRow& logger : s.loggers)
        if (logger.kind != "vehicle")
            lines.push_back({logger.name.empty() ? logger.device : logger.name,
                             withGround(s.flights[logger.id], s.ground[logger.id]),
                             logger.runningTime_s});
    // This line only appears when flights were entered by hand. They are not counted in any
    // logger's line.
    if (!s.hand.empty()) lines.push_back({"By hand", sumFlights(s.hand), std::nullopt});
    // Each pilot with paper totals gets its own line, carrying only flight time and landings.
    for (const BroughtForward& forward : s.forward) {
        FlightTotals paper;
        paper.flight_time_s = forward.flight_time_s;
        paper.landings = forward.landings;
        lines.push_back({"Brought forward", paper, std::nullopt});
    }
    // The All line is pushed last, so shownSum sees every line above it, the brought-forward lines
    // included.
    lines.push_back({"All", shownSum(lines, s.all), std::nullopt});
    std::fprintf(out, "Dates in %s.\n%s", records::zoneName(options.utc).c_str(),
                 totalsTableText(lines, options).c_str());
    std::vector<TotalsLine> drives;
    for (const LoggerRow& logger : s.loggers) {
        if (logger.kind != "vehicle") continue;
        FlightTotals totals = sumFlights(s.drives[logger.id]);
        // Landings are zeroed so a drive's stops are not shown as landings.
        totals.landings = 0;
        drives.push_back(
            {logger.name.empty() ? logger.device : logger.name, totals, logger.runningTime_s});
    }
    // The drives table is printed whenever a vehicle logger is listed, even if it has no drives in
    // the range.
    if (!drives.empty())
        std::fprintf(out, "\nDrives, totalled apart:\n%s",
                     totalsTableText(drives, options).c_str());
}

// Unlike the text, the JSON lists every logger. Vehicle loggers get empty flight totals with their
// drives, and the overall totals keep exact seconds. By-hand and brought-forward totals have no
// entry of their own and appear only in the top-level totals.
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
        // For a vehicle logger these come from an empty FlightTotals.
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
    command->add_flag("--wide", wide_, "show every column (default: what fits 100 columns)");
    addUnitsOption(*command, unitsText_);
    command->add_flag("--json", json_, "print the totals as JSON");
    return command;
}

int TotalsCommand::check(std::FILE* err) {
    FlightFilter filter;
    // The range is parsed here only to report a bad --since or --until as a usage error before the
    // book is opened.
    const std::string error = readTimeRange(since_, until_, false, filter);
    if (!error.empty()) return usageError(err, error);
    return checkUnitsOption(unitsText_, err);
}

int TotalsCommand::run(Context& context) {
    FlightFilter filter;
    // The error is ignored here because check() has already rejected a bad range.
    readTimeRange(since_, until_, false, filter);
    // This may narrow `filter` to one logger through --device. It returns false after reporting
    // its own failure.
    if (!chooseLogger(context, device_, filter)) return 1;
    Database& db = context.book.db();
    Sections s;
    const std::vector<FlightRow> flights = listFlights(db, filter);
    // The copy keeps the same time range and logger, so ground runs and drives are filtered
    // exactly as flights are.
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
    // Paper totals belong to no logger, so they are left out when one logger is chosen.
    if (!filter.logger) s.forward = broughtForward(db, filter);
    for (const BroughtForward& forward : s.forward) {
        s.all.flight_time_s += forward.flight_time_s;
        s.all.landings += forward.landings;
    }
    if (json_) {
        printJson(context.out, s);
    } else {
        printText(context.out, s, {false, wide_, unitsInUse(context, unitsText_)});
    }
    return 0;
}

} // namespace book
