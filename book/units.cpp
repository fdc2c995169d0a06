// SPDX-License-Identifier: GPL-2.0-or-later
// --units for the tables and the report.
#include <CLI/CLI.hpp>

#include "book/commands.h"

namespace book {

void addUnitsOption(CLI::App& command, std::string& text) {
    command
        .add_option("--units", text,
                    "metric (m, km/h, km) or aviation (ft, kt, NM) for the figures shown "
                    "(default: the book's setting, else metric)")
        ->type_name("UNITS");
}

int checkUnitsOption(const std::string& text, std::FILE* err) {
    if (text.empty() || logbook::parseUnits(text)) return -1;
    return usageError(err, "--units " + text + ": is neither metric nor aviation");
}

logbook::Units unitsInUse(Context& /*context*/, const std::string& text) {
    if (const std::optional<logbook::Units> chosen = logbook::parseUnits(text)) return *chosen;
    return logbook::Units::Metric;
}

} // namespace book
