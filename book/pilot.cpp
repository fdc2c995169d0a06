// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook pilot and kvbook notes: what the currency rules ask of a pilot, and the pilot's notes,
// with those that no flight holds any more.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "book/commands.h"
#include "book/logbook.h"
#include "book/sqlvalues.h"
#include "logbook/currency.h"

namespace book {

// Returns -1 when the text is fine, else usageError's status. The limit counts bytes, not
// characters. Bytes below 0x20 and DEL are refused, while bytes from 0x80 up (UTF-8) pass.
int checkText(const char* option, const std::string& text, std::FILE* err) {
    if (text.size() > kMaxTextBytes)
        return usageError(err, std::string(option) + " is longer than " +
                                   std::to_string(kMaxTextBytes) + " bytes");
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return usageError(err, std::string(option) + " holds a control character");
    return -1;
}

// --ir is a yes|no text rather than a flag, so that an unset option (empty) can be told apart from
// "no" and leaves the stored rating alone.
CLI::App* PilotCommand::add(CLI::App& app) {
    command_ = app.add_subcommand("pilot", "what the currency rules ask of a pilot: instrument "
                                           "rating, expiry dates, totals brought forward");
    command_->add_option("NAME", name_, "the pilot, as flights name them")->required();
    command_->add_option("--ir", ir_, "holds an instrument rating")
        ->check(CLI::IsMember({"yes", "no"}))
        ->type_name("yes|no");
    command_->add_option("--medical-expiry", medical_, "the medical's last day")->type_name("D");
    command_->add_option("--licence-expiry", licence_, "the licence's last day")->type_name("D");
    command_->add_option("--sep-expiry", sep_, "the class rating's last day")->type_name("D");
    command_
        ->add_option("--brought-forward-hours", forwardHours_, "flight hours from a paper logbook")
        ->check(CLI::Range(0.0, 100000.0))
        ->type_name("H");
    command_
        ->add_option("--brought-forward-landings", forwardLandings_,
                     "landings from a paper logbook")
        ->check(CLI::Range(0, 10000000))
        ->type_name("N");
    command_->add_option("--at", at_, "the day the brought-forward totals were counted to")
        ->type_name("D");
    return command_;
}

// Each date option, when given, must be a day that logbook::dayOf accepts. The three
// brought-forward options are counted: 0 or 3 pass, while 1 or 2 are refused. For example, hours
// and --at without landings count 2 and fail.
int PilotCommand::check(std::FILE* err) {
    if (const int status = checkText("NAME", name_, err); status >= 0) return status;
    for (const auto& [option, text] :
         {std::pair{"--medical-expiry", &medical_}, std::pair{"--licence-expiry", &licence_},
          std::pair{"--sep-expiry", &sep_}, std::pair{"--at", &at_}})
        if (!text->empty() && !logbook::dayOf(*text))
            return usageError(err, std::string(option) + " " + *text + " is not a date YYYY-MM-DD");
    const std::size_t forward = command_->count("--brought-forward-hours") +
                                command_->count("--brought-forward-landings") +
                                command_->count("--at");
    if (forward != 0 && forward != 3)
        return usageError(err, "--brought-forward-hours, --brought-forward-landings and --at go "
                               "together");
    return -1;
}

// The INSERT makes the pilot's row only if it is absent; ON CONFLICT DO NOTHING keeps an existing
// pilot's fields. Only the options given are then updated, so NAME alone just prints the pilot.
// All of it runs in one transaction with the read-back.
int PilotCommand::run(Context& context) {
    Database& db = context.book.db();
    Transaction transaction(db);
    Statement make(db, "INSERT INTO pilots (name) VALUES (?) ON CONFLICT DO NOTHING");
    make.bind(1, std::string_view(name_)).run();
    // The column name is pasted into the SQL text, and only the literal names below reach it. The
    // value is bound, and an empty optional is passed to bindOptional as such.
    const auto set = [&](const char* column, const std::optional<std::string>& value) {
        Statement update(
            db, (std::string("UPDATE pilots SET ") + column + " = ? WHERE name = ?").c_str());
        bindOptional(update, 1, value);
        update.bind(2, std::string_view(name_)).run();
    };
    // The rating is written as the text "1" or "0"; the read-back below tests integer(0) != 0.
    if (!ir_.empty()) set("instrument_rating", ir_ == "yes" ? "1" : "0");
    if (!medical_.empty()) set("medical_expiry", medical_);
    if (!licence_.empty()) set("licence_expiry", licence_);
    if (!sep_.empty()) set("sep_expiry", sep_);
    // check allows --at only with both totals, so forwardHours_ and forwardLandings_ were given
    // whenever this runs.
    if (!at_.empty()) {
        set("forward_hours", numberText(forwardHours_));
        set("forward_landings", std::to_string(forwardLandings_));
        set("forward_date", at_);
    }
    Statement query(db, "SELECT instrument_rating, medical_expiry, licence_expiry, sep_expiry, "
                        "forward_hours, forward_landings, forward_date FROM pilots WHERE name = ?");
    // step()'s result is not tested: the INSERT above, in this same transaction, ensures a row for
    // name_.
    query.bind(1, std::string_view(name_)).step();
    const auto text = [&](int column) { return optionalText(query, column).value_or("-"); };
    std::fprintf(context.out,
                 "%s: instrument rating %s, medical until %s, licence until %s, class rating "
                 "until %s\n",
                 name_.c_str(), query.integer(0) != 0 ? "yes" : "no", text(1).c_str(),
                 text(2).c_str(), text(3).c_str());
    // A NULL forward_date means no totals were brought forward, and the line is left out.
    if (!query.isNull(6))
        std::fprintf(context.out, "Brought forward to %s: %s h, %s landings\n", text(6).c_str(),
                     text(4).c_str(), text(5).c_str());
    transaction.commit();
    return 0;
}

CLI::App* NotesCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "notes", "the pilot's notes on flights, by key, with who last changed each (the login "
                 "name on a book file, the login role on a server)");
    command->add_flag("--orphaned", orphaned_,
                      "only the notes that no flight holds any more (after a recompute or a "
                      "removed download)");
    return command;
}

// --orphaned lists only the notes no flight holds; otherwise all notes are listed. The empty
// message differs for the two cases. Unset fields print as "-", unset remarks as nothing, and
// flying has three states: yes, no and "-".
int NotesCommand::run(Context& context) {
    Database& db = context.book.db();
    const std::vector<Note> notes = orphaned_ ? orphanedNotes(db) : loadNotes(db);
    if (notes.empty()) {
        std::fprintf(context.out, orphaned_ ? "Every note belongs to a flight.\n"
                                            : "The book holds no note yet.\n");
        return 0;
    }
    std::fprintf(context.out, "%-38s  %-16s  %-10s  %-6s  %-10s  %-16s  %s\n", "Key", "Pilot",
                 "Role", "Flying", "Passengers", "Author", "Remarks");
    // A note of a book from before notes had authors has none: "-", as an unset field.
    for (const Note& note : notes)
        std::fprintf(context.out, "%-38s  %-16s  %-10s  %-6s  %-10s  %-16s  %s\n", note.key.c_str(),
                     note.pilot.value_or("-").c_str(), note.role.value_or("-").c_str(),
                     note.flying ? (*note.flying ? "yes" : "no") : "-",
                     note.passengers ? std::to_string(*note.passengers).c_str() : "-",
                     note.author.value_or("-").c_str(), note.remarks.value_or("").c_str());
    return 0;
}

} // namespace book
