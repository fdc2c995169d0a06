// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook engine: a row per flight with its engine figures, cruise snapshot, time beyond caution
// and exceedances, then each exceedance on its own line; or JSON, or CSV.
#include <CLI/CLI.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>

#include "book/cursor.h"
#include "book/enginecommands.h"
#include "book/engineview.h"
#include "records/time.h"

namespace book {

namespace {

// The version of `engine --json`; a change that breaks readers raises it.
constexpr int kEngineJsonVersion = 1;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Gives "-" when there is no value; otherwise printf rounds to the given places. For example,
// 2451.6 with 0 decimals gives "2452".
std::string fixed(const std::optional<double>& value, int decimals) {
    if (!value) return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *value);
    return buffer;
}

// Whole numbers for the table, with "-" when absent, as fixed() does.
std::string whole(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

// Seconds beyond caution over the first four parameters, summed; the CSV's single caution_s column
// and the table's caution column both use it.
std::int64_t cautionTotal(const EngineRow& row) {
    return row.caution_s[0] + row.caution_s[1] + row.caution_s[2] + row.caution_s[3];
}

// Each logger's settings, read once.
class SettingsCache {
  public:
    // Holds a reference to db, so the cache must not outlive it.
    explicit SettingsCache(Database& db) : db_(db) {}
    // On a miss, reads the logger's settings once and stores them. The returned reference stays
    // valid while the cache lives, because std::map never moves its nodes on later inserts.
    const EngineSettings& of(std::int64_t logger) {
        auto found = cache_.find(logger);
        if (found == cache_.end())
            found = cache_.emplace(logger, engineSettings(db_, logger)).first;
        return found->second;
    }

  private:
    Database& db_;
    std::map<std::int64_t, EngineSettings> cache_;
};

// The table's form of an exceedance. Its start is printed with LocalClock(false), while the JSON
// and CSV use LocalClock(true). Text longer than the 256-byte buffer is cut off.
std::string exceedanceText(const ExceedanceRow& row, const EngineSettings& settings) {
    records::LocalClock clock(false);
    const logbook::Exceedance& e = row.exceedance;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s  %s %s %g: %s for %u s, peak %g",
                  row.flightKey.c_str(), parameterLabel(settings, e.parameter).c_str(),
                  e.above ? "above" : "below", e.limit, records::isoTime(e.start, clock).c_str(),
                  e.duration_s, e.peak);
    return buffer;
}

// One line per flight in the order given, then the exceedances under their own heading. Channel
// names and fuel units come from each flight's own logger.
void printTable(std::FILE* out, const std::vector<EngineRow>& rows,
                const std::vector<ExceedanceRow>& exceedances, SettingsCache& settings) {
    if (rows.empty()) std::fprintf(out, "No flight here.\n");
    for (const EngineRow& row : rows) {
        const EngineSettings& names = settings.of(row.logger);
        const std::optional<double> litres = fuelLitres(row, names);
        // Fuel is shown in litres when fuelLitres gives a value, otherwise in percent; the
        // per-hour rate then uses the same unit and decimals.
        const double used = litres ? *litres : static_cast<double>(row.fuelUsed_pct);
        const char* unit = litres ? "l" : "%";
        std::fprintf(
            out,
            "%s  engine %s  RPM max %s median %s  %s max %s  %s max %s  OAT %s..%s  "
            "fuel %s %s (%s %s/h)  caution %s  exceedances %lld\n",
            row.key.c_str(), hoursMinutes(row.engineTime_s).c_str(), whole(row.rpmMax).c_str(),
            fixed(row.rpmMedian, 0).c_str(), names.t1Name.c_str(), whole(row.t1Max).c_str(),
            names.t2Name.c_str(), whole(row.t2Max).c_str(), whole(row.oatMin).c_str(),
            whole(row.oatMax).c_str(), fixed(used, litres ? 1 : 0).c_str(), unit,
            fixed(fuelPerHour(used, row.engineTime_s), 1).c_str(), unit,
            hoursMinutes(cautionTotal(row)).c_str(), static_cast<long long>(row.exceedances));
        // The cruise line appears only for flights with a snapshot.
        if (row.cruise)
            std::fprintf(out, "    cruise RPM %.0f  %s %.0f  %s %.0f  OAT %.0f\n", row.cruise->rpm,
                         names.t1Name.c_str(), row.cruise->t1, names.t2Name.c_str(), row.cruise->t2,
                         row.cruise->oat);
    }
    // The heading is printed only when there is at least one exceedance.
    if (!exceedances.empty()) std::fprintf(out, "\nExceedances:\n");
    for (const ExceedanceRow& row : exceedances)
        std::fprintf(out, "%s\n", exceedanceText(row, settings.of(row.logger)).c_str());
}

// Missing values become JSON null instead of being left out, so every flight object has the same
// keys.
void nullable(Writer& writer, const std::optional<double>& value) {
    if (value) {
        writer.Double(*value);
    } else {
        writer.Null();
    }
}

void nullable(Writer& writer, const std::optional<std::int64_t>& value) {
    if (value) {
        writer.Int64(*value);
    } else {
        writer.Null();
    }
}

// The "cruise" key is always written: null without a snapshot, otherwise an object with its
// stretch's start and end and four medians.
void cruiseJson(Writer& writer, const std::optional<logbook::CruiseSnapshot>& cruise) {
    writer.Key("cruise");
    if (!cruise) {
        writer.Null();
        return;
    }
    records::LocalClock utc(true);
    writer.StartObject();
    writer.Key("start");
    writer.String(records::isoTime(cruise->stretch.start, utc).c_str());
    writer.Key("end");
    writer.String(records::isoTime(cruise->stretch.end, utc).c_str());
    for (const auto& [name, value] : {std::pair{"rpm", cruise->rpm},
                                      {"t1", cruise->t1},
                                      {"t2", cruise->t2},
                                      {"oat", cruise->oat}}) {
        writer.Key(name);
        writer.Double(value);
    }
    writer.EndObject();
}

// Channel names are written per flight, since they can differ between loggers.
void flightJson(Writer& writer, const EngineRow& row, const EngineSettings& names) {
    writer.StartObject();
    writer.Key("key");
    writer.String(row.key.c_str());
    writer.Key("device");
    writer.String(row.device.c_str());
    writer.Key("t1_name");
    writer.String(names.t1Name.c_str());
    writer.Key("t2_name");
    writer.String(names.t2Name.c_str());
    writer.Key("engine_time_s");
    writer.Int64(row.engineTime_s);
    // fuel_used_pct is always present on the row; it goes through the same nullable path as the
    // optional figures.
    const std::pair<const char*, std::optional<std::int64_t>> integers[] = {
        {"rpm_max", row.rpmMax}, {"t1_max", row.t1Max},   {"t2_max", row.t2Max},
        {"oat_min", row.oatMin}, {"oat_max", row.oatMax}, {"fuel_used_pct", row.fuelUsed_pct}};
    for (const auto& [name, value] : integers) {
        writer.Key(name);
        nullable(writer, value);
    }
    writer.Key("rpm_median");
    nullable(writer, row.rpmMedian);
    writer.Key("fuel_used_l");
    nullable(writer, fuelLitres(row, names));
    writer.Key("fuel_pct_per_hour");
    // Always percent per hour, whereas the table switches to litres when a tank size is known.
    nullable(writer, fuelPerHour(static_cast<double>(row.fuelUsed_pct), row.engineTime_s));
    cruiseJson(writer, row.cruise);
    writer.Key("caution_s");
    writer.StartObject();
    // Keyed by each parameter's name, in the order of kParameters; index k of caution_s is taken
    // to be that same parameter.
    for (std::size_t k = 0; k < logbook::kParameters.size(); ++k) {
        writer.Key(std::string(logbook::parameterName(logbook::kParameters[k])).c_str());
        writer.Int64(row.caution_s[k]);
    }
    writer.EndObject();
    writer.Key("exceedances");
    writer.Int64(row.exceedances);
    writer.EndObject();
}

// kind is "max" for an exceedance above its limit and "min" for one below.
void exceedanceJson(Writer& writer, const ExceedanceRow& row) {
    records::LocalClock utc(true);
    const logbook::Exceedance& e = row.exceedance;
    writer.StartObject();
    writer.Key("flight");
    writer.String(row.flightKey.c_str());
    writer.Key("parameter");
    writer.String(std::string(logbook::parameterName(e.parameter)).c_str());
    writer.Key("kind");
    writer.String(e.above ? "max" : "min");
    writer.Key("start");
    writer.String(records::isoTime(e.start, utc).c_str());
    writer.Key("duration_s");
    writer.Uint(e.duration_s);
    writer.Key("peak");
    writer.Double(e.peak);
    writer.Key("limit");
    writer.Double(e.limit);
    writer.EndObject();
}

// Flights are read through the settings cache; exceedances need no settings, because JSON names
// parameters by their fixed names rather than their labels.
std::string engineJson(const std::vector<EngineRow>& rows,
                       const std::vector<ExceedanceRow>& exceedances, SettingsCache& settings) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("version");
    writer.Int(kEngineJsonVersion);
    writer.Key("flights");
    writer.StartArray();
    for (const EngineRow& row : rows)
        flightJson(writer, row, settings.of(row.logger));
    writer.EndArray();
    writer.Key("exceedances");
    writer.StartArray();
    for (const ExceedanceRow& row : exceedances)
        exceedanceJson(writer, row);
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Rows of flights, then rows of exceedances, told apart by the first column; each row has every
// column, empty where it does not apply.
std::string engineCsv(const std::vector<EngineRow>& rows,
                      const std::vector<ExceedanceRow>& exceedances) {
    records::LocalClock utc(true);
    // 22 columns with CRLF line ends: 16 for flights, then 6 for exceedances (parameter to limit).
    std::string out = "row,key,engine_time_s,rpm_max,rpm_median,t1_max,t2_max,oat_min,oat_max,"
                      "fuel_used_pct,cruise_rpm,cruise_t1,cruise_t2,cruise_oat,caution_s,"
                      "exceedances,parameter,kind,start_utc,duration_s,peak,limit\r\n";
    // An absent value gives an empty cell, not the table's "-"; a present one gets one decimal.
    const auto opt = [](const std::optional<double>& value) {
        return value ? fixed(value, 1) : std::string();
    };
    for (const EngineRow& row : rows) {
        // Picks one field of the cruise snapshot through a pointer to member, or nothing when the
        // flight has none.
        const auto c = [&row](double logbook::CruiseSnapshot::*field) {
            return row.cruise ? std::optional(row.cruise.value().*field) : std::nullopt;
        };
        const auto i = [](const std::optional<std::int64_t>& v) {
            return v ? std::to_string(*v) : std::string();
        };
        // Fills the first 16 columns; the six trailing commas leave the exceedance columns empty.
        out += "flight," + row.key + "," + std::to_string(row.engineTime_s) + "," + i(row.rpmMax) +
               "," + opt(row.rpmMedian) + "," + i(row.t1Max) + "," + i(row.t2Max) + "," +
               i(row.oatMin) + "," + i(row.oatMax) + "," + std::to_string(row.fuelUsed_pct) + "," +
               opt(c(&logbook::CruiseSnapshot::rpm)) + "," + opt(c(&logbook::CruiseSnapshot::t1)) +
               "," + opt(c(&logbook::CruiseSnapshot::t2)) + "," +
               opt(c(&logbook::CruiseSnapshot::oat)) + "," + std::to_string(cautionTotal(row)) +
               "," + std::to_string(row.exceedances) + ",,,,,,\r\n";
    }
    for (const ExceedanceRow& row : exceedances) {
        const logbook::Exceedance& e = row.exceedance;
        // The 15 commas after the key leave columns 3 to 16 empty, so the parameter lands in
        // column 17.
        out += "exceedance," + row.flightKey + ",,,,,,,,,,,,,,," +
               std::string(logbook::parameterName(e.parameter)) + "," + (e.above ? "max" : "min") +
               "," + records::isoTime(e.start, utc) + "," + std::to_string(e.duration_s) + "," +
               fixed(e.peak, 1) + "," + fixed(e.limit, 1) + "\r\n";
    }
    return out;
}

} // namespace

// --csv excludes --json, so only one of the two output forms can be chosen.
CLI::App* EngineCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "engine", "each flight's engine figures, cruise snapshot, time beyond caution and "
                  "exceedances, then each exceedance");
    command->add_option("--device", device_, "the flights of this logger only")->type_name("ID");
    command->add_option("--since", since_, "the flights that start at or after WHEN")
        ->type_name("WHEN");
    command->add_option("--until", until_, "the flights that start before WHEN")->type_name("WHEN");
    command->add_flag("--json", json_, "write JSON");
    command->add_flag("--csv", csv_, "write CSV")->excludes("--json");
    return command;
}

// Checks the options before the book is opened. The filter built here is thrown away; run() builds
// it again.
int EngineCommand::check(std::FILE* err) {
    // A status of 0 or more means the device text was refused; a negative one goes on.
    if (const int status = checkDeviceOption(device_, err); status >= 0) return status;
    FlightFilter filter;
    const std::string error = readTimeRange(since_, until_, false, filter);
    return error.empty() ? -1 : usageError(err, error);
}

int EngineCommand::run(Context& context) {
    FlightFilter filter;
    // The error is ignored here because check() already refused a bad range.
    readTimeRange(since_, until_, false, filter);
    if (!device_.empty()) {
        // An ID that reads well but is not in the book ends the command with status 1.
        filter.logger = loggerId(context.book, device_);
        if (!filter.logger) {
            std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                         device_.c_str());
            return 1;
        }
    }
    Database& db = context.book.db();
    const std::vector<EngineRow> rows = listEngineRows(db, filter);
    // Exceedances use the same logger and time range as the flights, so both parts of the output
    // cover the same span.
    const std::vector<ExceedanceRow> exceedances =
        listExceedances(db, filter.logger, filter.since, filter.until);
    // One cache serves every output form, so each logger's settings are read at most once per run.
    SettingsCache settings(db);
    if (json_) {
        std::fputs(engineJson(rows, exceedances, settings).c_str(), context.out);
    } else if (csv_) {
        std::fputs(engineCsv(rows, exceedances).c_str(), context.out);
    } else {
        printTable(context.out, rows, exceedances, settings);
    }
    return 0;
}

} // namespace book
