// SPDX-License-Identifier: GPL-2.0-or-later
// --units for the tables and the report.
#include <CLI/CLI.hpp>

#include "book/commands.h"
#include "book/currencybook.h"
#include "logbook/aircraftclass.h"

namespace {

// The settings row of the units in use.
constexpr const char* kUnitsSetting = "units";

} // namespace

namespace book {

// The option writes into the caller's `text`; when --units is not given, the text keeps what the
// caller put there, and checkUnitsOption and unitsInUse both treat an empty text as no choice.
void addUnitsOption(CLI::App& command, std::string& text) {
    command
        .add_option("--units", text,
                    "metric (m, km/h, km) or aviation (ft, kt, NM) for the figures shown "
                    "(default: the book's setting, else metric)")
        ->type_name("UNITS");
}

// Returns -1 when there is nothing to report, meaning there is no text or parseUnits accepts it;
// otherwise it returns usageError's result, so -1 means go on.
int checkUnitsOption(const std::string& text, std::FILE* err) {
    if (text.empty() || logbook::parseUnits(text)) return -1;
    return usageError(err, "--units " + text + ": is neither metric nor aviation");
}

// An explicit text wins, then the book's stored setting, then metric. With text "" and a stored
// "aviation" the result is aviation, and a stored value that parseUnits rejects falls through to
// metric instead of failing.
logbook::Units unitsInUse(Context& context, const std::string& text) {
    if (const std::optional<logbook::Units> chosen = logbook::parseUnits(text)) return *chosen;
    if (const std::optional<std::string> kept = setting(context.book.db(), kUnitsSetting))
        if (const std::optional<logbook::Units> units = logbook::parseUnits(*kept)) return *units;
    return logbook::Units::Metric;
}

CLI::App* UnitsCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "units", "show or set the units of the tables and the report: metric (m, km/h, km) or "
                 "aviation (ft, kt, NM)");
    command->add_option("units", units_, "metric or aviation")->type_name("UNITS");
    return command;
}

int UnitsCommand::check(std::FILE* err) {
    if (units_.empty() || logbook::parseUnits(units_)) return -1;
    return usageError(err, units_ + ": is neither metric nor aviation");
}

int UnitsCommand::run(Context& context) {
    // The setting is stored as typed and then read back through unitsInUse with no text, so the
    // printed line shows what the book now holds.
    if (!units_.empty()) setSetting(context.book.db(), kUnitsSetting, units_);
    std::fprintf(context.out, "Units: %s\n",
                 std::string(logbook::unitsName(unitsInUse(context, ""))).c_str());
    return 0;
}

int checkClassOption(const std::string& text, std::FILE* err) {
    if (text.empty() || logbook::findAircraftClass(text)) return -1;
    return usageError(err, "--class " + text + ": is none of " + logbook::aircraftClassNames());
}

} // namespace book
