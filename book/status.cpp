// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook status: per logger the maintenance that is soon, due or overdue, the exceedances of the
// last 30 days and the engine hours; with --check, exit status 3 when something needs attention,
// for a login script or a scheduler.
#include <CLI/CLI.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>

#include "book/currencybook.h"
#include "book/enginecommands.h"
#include "book/enginestore.h"
#include "book/logbook.h"
#include "book/status.h"
#include "book/upkeep.h"
#include "platform/platform.h"
#include "records/time.h"

namespace book {

namespace {

// How far back status shows exceedances.
constexpr std::int64_t kRecentExceedances_s = 30 * 86400;

// Maintenance items and exceedances are each read once for all loggers, then dealt out by logger
// id. Every logger gets an entry even with nothing to show. Items that are not Ok are listed, but
// only those at Due or later in the enum's order set needsAttention. Exceedances never set it.
void addLoggers(Database& db, std::int64_t now, StatusReport& report) {
    const std::vector<ItemStatus> items = maintenanceStatus(db, std::nullopt, now);
    // The window starts 30 days back: now = 1700000000 gives 1700000000 - 2592000 = 1697408000.
    const std::vector<ExceedanceRow> exceedances =
        listExceedances(db, std::nullopt, now - kRecentExceedances_s, std::nullopt);
    for (const LoggerRow& logger : listLoggers(db)) {
        // The two empty members are the maintenance and exceedance lists, filled just below.
        LoggerStatus status{logger.device,
                            logger.name,
                            engineHours(db, logger.id, now),
                            engineSettings(db, logger.id),
                            {},
                            {}};
        for (const ItemStatus& item : items)
            if (item.logger == logger.id && item.status.state != logbook::DueState::Ok)
                status.maintenance.push_back(item);
        for (const ExceedanceRow& row : exceedances)
            if (row.logger == logger.id) status.exceedances.push_back(row);
        for (const ItemStatus& item : status.maintenance)
            if (item.status.state >= logbook::DueState::Due) report.needsAttention = true;
        report.loggers.push_back(std::move(status));
    }
}

void printStatus(std::FILE* out, const StatusReport& report) {
    records::LocalClock clock(false);
    if (report.loggers.empty()) std::fprintf(out, "The book holds no logger yet.\n");
    for (const LoggerStatus& logger : report.loggers) {
        // The space is added only when the logger has a name, so an unnamed logger prints as
        // "4B:56:02:1F:3A: engine 12.3 h".
        std::fprintf(out, "%s%s%s: engine %.1f h\n", logger.device.c_str(),
                     logger.name.empty() ? "" : " ", logger.name.c_str(), logger.engineHours);
        if (logger.maintenance.empty()) std::fprintf(out, "  maintenance: nothing due\n");
        for (const ItemStatus& item : logger.maintenance)
            std::fprintf(out, "  maintenance: %s %s (%s, due at %s)\n", item.name.c_str(),
                         std::string(logbook::dueStateName(item.status.state)).c_str(),
                         remainingText(item.status.first).c_str(),
                         dueText(item.status.first).c_str());
        // Each exceedance prints its limit, start, duration and peak. The parameter is labelled
        // through this logger's own engine settings.
        for (const ExceedanceRow& row : logger.exceedances) {
            const logbook::Exceedance& e = row.exceedance;
            std::fprintf(out, "  exceedance: %s %s %g, %s for %u s, peak %g\n",
                         parameterLabel(logger.settings, e.parameter).c_str(),
                         e.above ? "above" : "below", e.limit,
                         records::isoTime(e.start, clock).c_str(), e.duration_s, e.peak);
        }
    }
    // Pilot lines come after every logger, whether or not any logger exists.
    for (const PilotLine& line : report.pilot)
        std::fprintf(out, "%s: %s\n", line.what.c_str(), line.state.c_str());
    // The verdict line is always printed, so text output never ends silently.
    std::fprintf(out, report.needsAttention ? "Something needs attention.\n"
                                            : "Nothing needs attention.\n");
}

void loggerJson(rapidjson::Writer<rapidjson::StringBuffer>& writer, const LoggerStatus& logger) {
    records::LocalClock utc(true);
    writer.StartObject();
    writer.Key("device");
    writer.String(logger.device.c_str());
    writer.Key("engine_hours");
    // Rounded to one decimal to match the text's %.1f: 12.345 becomes round(123.45) / 10 = 12.3.
    writer.Double(std::round(logger.engineHours * 10) / 10);
    writer.Key("maintenance");
    writer.StartArray();
    for (const ItemStatus& item : logger.maintenance) {
        writer.StartObject();
        writer.Key("name");
        writer.String(item.name.c_str());
        writer.Key("state");
        writer.String(std::string(logbook::dueStateName(item.status.state)).c_str());
        writer.Key("remaining");
        writer.String(remainingText(item.status.first).c_str());
        writer.EndObject();
    }
    writer.EndArray();
    writer.Key("exceedances");
    writer.StartArray();
    for (const ExceedanceRow& row : logger.exceedances) {
        writer.StartObject();
        writer.Key("flight");
        writer.String(row.flightKey.c_str());
        writer.Key("parameter");
        writer.String(std::string(logbook::parameterName(row.exceedance.parameter)).c_str());
        writer.Key("start");
        // The JSON start is written with the clock constructed with true, while the text output
        // uses the one constructed with false.
        writer.String(records::isoTime(row.exceedance.start, utc).c_str());
        writer.Key("duration_s");
        writer.Uint(row.exceedance.duration_s);
        writer.Key("peak");
        writer.Double(row.exceedance.peak);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
}

std::string statusJson(const StatusReport& report) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("version");
    // The shape's version number, written first in the object.
    writer.Int(1);
    writer.Key("needs_attention");
    writer.Bool(report.needsAttention);
    writer.Key("loggers");
    writer.StartArray();
    for (const LoggerStatus& logger : report.loggers)
        loggerJson(writer, logger);
    writer.EndArray();
    writer.Key("pilot");
    writer.StartArray();
    for (const PilotLine& line : report.pilot) {
        writer.StartObject();
        writer.Key("what");
        writer.String(line.what.c_str());
        writer.Key("state");
        writer.String(line.state.c_str());
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    // The buffer is copied with its size, and a trailing newline ends the output like a text line.
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

} // namespace

namespace {

// A rule's name with the class it was counted for.
std::string ruleName(const logbook::RuleState& state) {
    // For a per-class rule with no class set, the name reads "currency <rule> (class not set)".
    std::string name = "currency " + std::string(state.rule->name);
    if (state.rule->perClass)
        name += " (" +
                (state.aircraftClass.empty() ? std::string("class not set") : state.aircraftClass) +
                ")";
    return name;
}

// An expiry date (YYYY-MM-DD) against `today`: a line, and whether it has passed.
void addExpiry(StatusReport& report, const char* what, const std::optional<std::string>& date,
               const std::string& today) {
    if (!date) return;
    // Fixed-width YYYY-MM-DD strings order like the dates they hold, so plain string comparison
    // works. A date equal to today is still valid.
    const bool expired = *date < today;
    report.pilot.push_back({what, (expired ? "EXPIRED on " : "valid until ") + *date});
    // Only ever set, never cleared: a valid date does not undo an earlier finding.
    report.needsAttention = report.needsAttention || expired;
}

} // namespace

// Only the rules the pilot chose count here: until chosen, `kvbook currency` shows every rule
// and nothing is "not current" anywhere else.
void addPilotStates(Database& db, std::int64_t now, StatusReport& report) {
    records::LocalClock clock(false);
    CurrencyReport currency;
    const std::string error =
        currencyOf(db, "", dayNumber(static_cast<std::uint32_t>(now), clock), false, currency);
    // A currency error becomes a pilot line instead of an exception, so loggers still show. Expiry
    // dates are then skipped.
    if (!error.empty()) {
        report.pilot.push_back({"currency", error});
        return;
    }
    const std::string today = logbook::dayText(currency.day);
    addExpiry(report, "medical", currency.medicalExpiry, today);
    addExpiry(report, "licence", currency.licenceExpiry, today);
    // Expiry dates are shown even when no rules are chosen; rule states are not.
    if (!currency.chosen) return;
    for (const logbook::RuleState& state : currency.states) {
        // A rule that does not apply says "cannot tell" and never raises attention. Only an
        // applicable, not-current rule does.
        const std::string verdict = !state.applicable ? "cannot tell"
                                    : state.current
                                        ? "current until " + logbook::dayText(*state.currentUntil)
                                        : "NOT current";
        report.pilot.push_back({ruleName(state), verdict});
        report.needsAttention = report.needsAttention || (state.applicable && !state.current);
    }
}

StatusReport bookStatus(Database& db, std::int64_t now) {
    StatusReport report;
    // Loggers are filled before pilot states. printStatus and statusJson keep that order.
    addLoggers(db, now, report);
    addPilotStates(db, now, report);
    return report;
}

CLI::App* StatusCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "status",
        "what needs attention: maintenance soon, due or overdue, exceedances of the "
        "last 30 days, engine hours, the chosen currency rules and the pilot's expiry dates");
    command->add_flag("--json", json_, "write JSON");
    command->add_flag("--check", check_,
                      "exit with status 3 when something is due, overdue, not current or "
                      "expired (0 otherwise)");
    return command;
}

int StatusCommand::run(Context& context) {
    // One reading of the current time serves both maintenance and currency, so all parts are
    // judged at the same instant.
    const StatusReport report = bookStatus(context.book.db(), platform::currentTime());
    if (json_) {
        std::fputs(statusJson(report).c_str(), context.out);
    } else {
        printStatus(context.out, report);
    }
    // The attention status, 3 per the help footer, is returned only with --check. Without it the
    // result is 0 even when something is overdue.
    return check_ && report.needsAttention ? kNeedsAttention : 0;
}

} // namespace book
