// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook limits: the owner's engine limits from the engine's manual, each valid from a day on;
// every change judges the flights again, and keeps every exceedance found before.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

#include "book/calendar.h"
#include "book/cursor.h"
#include "book/enginecommands.h"
#include "book/enginestore.h"

namespace book {

namespace {

// "%g" gives the shortest form, for example 2400 or 1.5; an absent value prints "-".
std::string valueText(const std::optional<double>& value) {
    if (!value) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", *value);
    return buffer;
}

void printLimit(std::FILE* out, const EngineSettings& settings, const logbook::Limit& limit) {
    // The widths here match the heading line in printLimits; an open period prints "-" as its end.
    std::fprintf(out, "%-9s %7s %7s %9s %9s %6s  %-10s  %s\n",
                 parameterLabel(settings, limit.parameter).c_str(), valueText(limit.max).c_str(),
                 valueText(limit.min).c_str(), valueText(limit.cautionAbove).c_str(),
                 valueText(limit.cautionBelow).c_str(),
                 (std::to_string(limit.for_s) + " s").c_str(),
                 dateText(localDate(limit.from)).c_str(),
                 limit.to ? dateText(localDate(*limit.to)).c_str() : "-");
}

void printLimits(std::FILE* out, const EngineSettings& settings,
                 const std::vector<logbook::Limit>& limits) {
    if (limits.empty()) {
        std::fprintf(out, "No limit is set: enter your engine's limits from its manual "
                          "(kvbook limits --device ID set ...).\n");
        return;
    }
    std::fprintf(out, "%-9s %7s %7s %9s %9s %6s  %-10s  %s\n", "Parameter", "Max", "Min",
                 "Caution>", "Caution<", "For", "From", "To");
    for (const logbook::Limit& limit : limits)
        printLimit(out, settings, limit);
}

// Ends the periods of `parameter` still open at `from`: one that began earlier ends there, one
// that would begin later never holds. Returns how many ended.
std::int64_t endPeriods(Database& db, std::int64_t logger, std::string_view parameter,
                        std::int64_t from) {
    // ?1 is the logger, ?2 the parameter and ?3 the day. Periods that are open or end after the
    // day are changed. One that began before the day now ends on it; one that begins on or after
    // it gets valid_to equal to valid_from, so it never holds. Periods already empty are left out,
    // so they are not counted again.
    Statement update(
        db, "UPDATE engine_limits SET valid_to = CASE WHEN valid_from < ?3 THEN ?3 "
            "ELSE valid_from END WHERE logger = ?1 AND parameter = ?2 AND "
            "(valid_to IS NULL OR valid_to > ?3) AND valid_to IS DISTINCT FROM valid_from");
    update.bind(1, logger).bind(2, parameter).bind(3, from).run();
    // The count of rows changed lets run report an end that found nothing.
    return db.changes();
}

} // namespace

CLI::App* LimitsCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "limits", "list or set a logger's engine limits (none is shipped: enter your engine's "
                  "figures from its manual)");
    command->add_option("--device", device_, "the logger")->type_name("ID")->required();
    set_ = command->add_subcommand("set", "set a limit from a day on (a new period)");
    end_ = command->add_subcommand("end", "end a limit from a day on");
    for (CLI::App* sub : {set_, end_}) {
        sub->add_option("PARAMETER", parameter_, "rpm, t1, t2 or fuel")
            ->required()
            ->check(CLI::IsMember({"rpm", "t1", "t2", "fuel"}));
        sub->add_option("--from", from_, "the first day it holds (default: today)")
            ->type_name("DATE");
    }
    set_->add_option("--max", max_, "the highest allowed value")->type_name("X");
    set_->add_option("--min", min_, "the lowest allowed value")->type_name("X");
    set_->add_option("--caution-above", cautionAbove_, "the caution range starts above X")
        ->type_name("X");
    set_->add_option("--caution-below", cautionBelow_, "the caution range starts below X")
        ->type_name("X");
    // The duration is limited to 0 through 86400 seconds.
    set_->add_option("--for", for_,
                     "a run beyond max or min counts when it lasts this long "
                     "(default 0: one record)")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{86400}))
        ->type_name("SECONDS");
    return command;
}

int LimitsCommand::check(std::FILE* err) {
    // A non-negative status stops the command with that status; -1 means go on.
    if (const int status = checkDeviceOption(device_, err); status >= 0) return status;
    // With neither subcommand the limits are only listed, so --from is not read.
    if (!set_->parsed() && !end_->parsed()) return -1;
    if (set_->parsed() && !max_ && !min_ && !cautionAbove_ && !cautionBelow_ && !for_)
        return usageError(err, "limits set needs --max, --min, --caution-above, --caution-below "
                               "or --for");
    // NaN and infinite values are refused.
    for (const auto* value : {&max_, &min_, &cautionAbove_, &cautionBelow_})
        if (*value && !std::isfinite(**value)) return usageError(err, "limits need numbers");
    // Only the values given together are compared; a given --min is not checked against a max kept
    // from the period before.
    if (max_ && min_ && *min_ >= *max_) return usageError(err, "--min must be below --max");
    // The new period starts at the start of today unless --from names a day.
    fromTime_ = dayStart(today());
    if (!from_.empty()) {
        std::string error;
        const std::optional<std::int64_t> from = readDay(from_, false, error);
        if (!from) return usageError(err, "--from " + from_ + ": " + error);
        fromTime_ = *from;
    }
    return -1;
}

void LimitsCommand::setPeriod(Database& db, std::int64_t logger, logbook::Parameter parameter) {
    // What is not given stays as the period before said.
    const std::vector<logbook::Limit> limits = loadLimits(db, logger);
    const logbook::Limit* previous = logbook::limitAt(limits, parameter, fromTime_);
    const auto kept = [previous](const std::optional<double>& given,
                                 std::optional<double> logbook::Limit::*field) {
        // A given value wins, then the previous period's value, then none. With a previous max of
        // 2400 and min of 800, "set --max 2500" stores max 2500 and min 800.
        return given ? given : previous ? previous->*field : std::nullopt;
    };
    endPeriods(db, logger, parameter_, fromTime_);
    Statement insert(db, "INSERT INTO engine_limits (logger, parameter, max, min, "
                         "caution_above, caution_below, for_s, valid_from, set_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)");
    insert.bind(1, logger).bind(2, std::string_view(parameter_));
    bindReal(insert, 3, kept(max_, &logbook::Limit::max));
    bindReal(insert, 4, kept(min_, &logbook::Limit::min));
    bindReal(insert, 5, kept(cautionAbove_, &logbook::Limit::cautionAbove));
    bindReal(insert, 6, kept(cautionBelow_, &logbook::Limit::cautionBelow));
    // The duration follows the same rule, with 0 when there is no earlier period.
    insert.bind(7, for_.value_or(previous ? std::int64_t{previous->for_s} : 0))
        .bind(8, fromTime_)
        .run();
}

int LimitsCommand::run(Context& context) {
    Database& db = context.book.db();
    const std::optional<std::int64_t> logger = loggerId(context.book, device_);
    if (!logger) {
        std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                     device_.c_str());
        return 1;
    }
    const EngineSettings settings = engineSettings(db, *logger);
    if (!set_->parsed() && !end_->parsed()) {
        printLimits(context.out, settings, loadLimits(db, *logger));
        return 0;
    }
    // The result is dereferenced without a test, since the option's check admits only rpm, t1, t2
    // and fuel.
    const logbook::Parameter parameter = *logbook::parameterNamed(parameter_);
    Transaction transaction(db);
    // The exceedances are counted before and after the limits change, and the difference is
    // reported as the new ones.
    const std::int64_t before = db.integer("SELECT count(*) FROM exceedances");
    if (set_->parsed()) {
        setPeriod(db, *logger, parameter);
    } else if (endPeriods(db, *logger, parameter_, fromTime_) == 0) {
        std::fprintf(context.err, "kvbook: no %s limit of %s holds on %s\n", parameter_.c_str(),
                     device_.c_str(), dateText(localDate(fromTime_)).c_str());
        return 1;
    }
    // The logger's flights are judged again under the changed periods, inside the same
    // transaction.
    recomputeLoggerEngine(db, *logger);
    const std::int64_t found = db.integer("SELECT count(*) FROM exceedances") - before;
    transaction.commit();
    // The listing is printed after the commit, so it shows the new period.
    printLimits(context.out, settings, loadLimits(db, *logger));
    if (found > 0)
        std::fprintf(context.out,
                     "%lld new exceedances in the flights already in the book "
                     "(see kvbook engine).\n",
                     static_cast<long long>(found));
    return 0;
}

} // namespace book
