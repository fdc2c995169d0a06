// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook currency: each rule in use, current or not, until which day, what is missing, and which
// counted flights nobody confirmed.
#include <CLI/CLI.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <ctime>

#include "book/commands.h"
#include "book/currencybook.h"

namespace book {

namespace {

// Written as "version" at the top of every JSON report.
constexpr int kCurrencyJsonVersion = 1;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed explicitly, so a value holding a NUL byte is written whole instead of
// ending at the NUL.
void text(Writer& writer, const std::string& value) {
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

void texts(Writer& writer, const std::vector<std::string>& values) {
    writer.StartArray();
    for (const std::string& value : values)
        text(writer, value);
    writer.EndArray();
}

// An absent value is written as JSON null, not left out, so every key is present in every report.
void optionalText(Writer& writer, const std::optional<std::string>& value) {
    if (value) {
        text(writer, *value);
    } else {
        writer.Null();
    }
}

// The Writer emits compact JSON, so the whole report is one line. An empty pilot becomes null.
// Days are written as dayText gives them. Per state, the rule's name and text come from the rule
// itself, not from the state.
std::string currencyJson(const CurrencyReport& report) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("version");
    writer.Int(kCurrencyJsonVersion);
    writer.Key("pilot");
    optionalText(writer, report.pilot.empty() ? std::nullopt : std::optional(report.pilot));
    writer.Key("at");
    text(writer, logbook::dayText(report.day));
    writer.Key("chosen");
    writer.Bool(report.chosen);
    writer.Key("medical_expiry");
    optionalText(writer, report.medicalExpiry);
    writer.Key("licence_expiry");
    optionalText(writer, report.licenceExpiry);
    writer.Key("rules");
    writer.StartArray();
    for (const logbook::RuleState& state : report.states) {
        writer.StartObject();
        writer.Key("name");
        text(writer, state.rule->name);
        writer.Key("text");
        text(writer, state.rule->text);
        writer.Key("class");
        // A rule not counted per class gets a null class even when the state carries one.
        optionalText(writer,
                     state.rule->perClass ? std::optional(state.aircraftClass) : std::nullopt);
        writer.Key("applicable");
        writer.Bool(state.applicable);
        writer.Key("current");
        writer.Bool(state.current);
        writer.Key("current_until");
        // current_until is null when the state holds no day.
        optionalText(writer, state.currentUntil
                                 ? std::optional(logbook::dayText(*state.currentUntil))
                                 : std::nullopt);
        writer.Key("missing");
        texts(writer, state.missing);
        writer.Key("unconfirmed");
        texts(writer, state.unconfirmed);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    // The buffer is copied by GetSize bytes, and the newline makes the fputs output end its line.
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

void printCurrency(std::FILE* out, const CurrencyReport& report, bool utc) {
    // With an empty pilot, both " of " and the name drop out, giving "Currency on DAY (days in
    // ZONE)". The last part notes that every rule is shown when no rules were chosen.
    std::fprintf(out, "Currency%s%s on %s (days in %s)%s.\n", report.pilot.empty() ? "" : " of ",
                 report.pilot.c_str(), logbook::dayText(report.day).c_str(),
                 records::zoneName(utc).c_str(),
                 report.chosen ? "" : "; every rule shown until chosen with --use");
    if (report.medicalExpiry)
        std::fprintf(out, "Medical valid until %s.\n", report.medicalExpiry->c_str());
    if (report.licenceExpiry)
        std::fprintf(out, "Licence valid until %s.\n", report.licenceExpiry->c_str());
    for (const logbook::RuleState& state : report.states) {
        std::string name = state.rule->name;
        // A per-class rule shows its class in brackets, or "class not set" when the state's class
        // is empty.
        if (state.rule->perClass)
            name +=
                " (" +
                (state.aircraftClass.empty() ? std::string("class not set") : state.aircraftClass) +
                ")";
        // A state that is not applicable reads "cannot tell" whatever its current flag says. A
        // current state must carry currentUntil, because it is dereferenced here.
        std::string verdict = !state.applicable ? "cannot tell"
                              : state.current
                                  ? "current until " + logbook::dayText(*state.currentUntil)
                                  : "NOT current";
        std::fprintf(out, "\n%s: %s\n  %s\n", name.c_str(), verdict.c_str(), state.rule->text);
        for (const std::string& missing : state.missing)
            std::fprintf(out, "  missing: %s\n", missing.c_str());
        // Unconfirmed flights are listed comma-separated on one line, and only when there is at
        // least one.
        if (!state.unconfirmed.empty()) {
            std::fprintf(out, "  unconfirmed (pilot and role by default): ");
            for (std::size_t k = 0; k < state.unconfirmed.size(); ++k)
                std::fprintf(out, "%s%s", k == 0 ? "" : ", ", state.unconfirmed[k].c_str());
            std::fprintf(out, "\n");
        }
    }
}

} // namespace

// The options only fill members. check validates them, and run uses them afterwards.
CLI::App* CurrencyCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "currency", "may I fly passengers, by day and by night, and is my licence's recency "
                    "met: each rule in use, until when, what is missing");
    command
        ->add_option("--pilot", pilot_, "whose flights (default: the one pilot the flights name)")
        ->type_name("NAME");
    command->add_option("--at", at_, "the day asked (default: today)")->type_name("DATE");
    command
        ->add_option("--use", use_,
                     "the rules that apply to you, kept in the book: " +
                         std::string("easa-passengers, easa-night-passengers, "
                                     "faa-passengers, faa-night-passengers, "
                                     "lapl-a, sep-revalidation"))
        ->type_name("NAME,...");
    command->add_flag("--json", json_, "print the rules' states as JSON");
    command->add_flag("--utc", utc_, "days in UTC (default: local time)");
    return command;
}

int CurrencyCommand::check(std::FILE* err) {
    // check rejects here any --at that dayOf cannot read. run relies on that to dereference
    // dayOf's result.
    if (!at_.empty() && !logbook::dayOf(at_))
        return usageError(err, "--at " + at_ + " is not a date YYYY-MM-DD");
    std::size_t from = 0;
    // The split matches chosenRules, so each comma-separated piece, empty ones included, is looked
    // up. A setting that passes here therefore loses no name when it is read back. The empty()
    // guard keeps an omitted --use from yielding one empty piece.
    while (!use_.empty() && from <= use_.size()) {
        const std::size_t comma = std::min(use_.find(',', from), use_.size());
        const std::string name = use_.substr(from, comma - from);
        if (!logbook::findRule(name))
            return usageError(err, "--use: no rule " + name + " (see kvbook currency --help)");
        from = comma + 1;
    }
    // -1 means the options passed. Any other value is the status to exit with.
    return -1;
}

int CurrencyCommand::run(Context& context) {
    Database& db = context.book.db();
    // The choice is stored before currencyOf runs, in its own committed transaction. This way the
    // choice persists, and chosenRules reads it for this very report.
    if (!use_.empty()) {
        Transaction transaction(db);
        setSetting(db, kCurrencyRulesSetting, use_);
        transaction.commit();
    }
    std::int64_t day = 0;
    if (!at_.empty()) {
        day = *logbook::dayOf(at_);
    } else {
        records::LocalClock clock(utc_);
        // Today is taken from the current time, in UTC or local time as --utc says.
        day = dayNumber(static_cast<std::uint32_t>(std::time(nullptr)), clock);
    }
    CurrencyReport report;
    const std::string error = currencyOf(db, pilot_, day, utc_, report);
    // The several-pilots message is reported as a usage error, pointing the user to --pilot.
    if (!error.empty()) return usageError(context.err, error);
    if (json_) {
        std::fputs(currencyJson(report).c_str(), context.out);
    } else {
        printCurrency(context.out, report, utc_);
    }
    return 0;
}

} // namespace book
