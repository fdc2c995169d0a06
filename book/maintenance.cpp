// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook maintenance: items due by hours, months or kilometres, whichever first; each time one is
// done is kept beside the others, nothing overwritten.
#include <CLI/CLI.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "book/calendar.h"
#include "book/cursor.h"
#include "book/enginecommands.h"
#include "book/enginestore.h"
#include "book/upkeep.h"
#include "platform/platform.h"

namespace book {

namespace {

// The longest note kept; longer texts and texts with control characters are refused.
constexpr std::size_t kMaxText = 1000;

// Accepts a text of at most kMaxText bytes (size() counts bytes, so a name in multi-byte UTF-8
// reaches the limit sooner) with no byte below 0x20 and no DEL. Bytes from 0x80 up pass, because
// the cast to unsigned char keeps them from reading as negative. An empty text passes, which check
// relies on for an unset note.
bool plainText(const std::string& text) {
    if (text.size() > kMaxText) return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// Each row's last column is read from item.history.back(), so every listed item needs at least one
// done row. addItem keeps that true by recording the first done in the same transaction as the
// item.
void printItems(std::FILE* out, const std::vector<ItemStatus>& items) {
    if (items.empty()) {
        std::fprintf(out,
                     "No maintenance item yet (kvbook maintenance --device ID add NAME ...).\n");
        return;
    }
    std::fprintf(out, "%-16s  %-20s  %-8s  %-12s  %-16s  %s\n", "Logger", "Item", "State", "Due at",
                 "Remaining", "Last done");
    for (const ItemStatus& item : items) {
        const DoneRow& last = item.history.back();
        // %.1f rounds the hours to a tenth: 12.34 h prints as "12.3 h". snprintf cuts a longer
        // text at 63 characters rather than writing past the buffer.
        char done[64];
        std::snprintf(done, sizeof done, "%s at %.1f h", last.date.c_str(), last.hours);
        std::fprintf(
            out, "%-16s  %-20s  %-8s  %-12s  %-16s  %s\n", item.device.c_str(), item.name.c_str(),
            std::string(logbook::dueStateName(item.status.state)).c_str(),
            dueText(item.status.first).c_str(), remainingText(item.status.first).c_str(), done);
    }
}

// Unlike the table, which shows only the last done, the JSON carries each item's whole history in
// the order the status gives it. A "version" of 1 heads the object.
std::string itemsJson(const std::vector<ItemStatus>& items) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("version");
    writer.Int(1);
    writer.Key("items");
    writer.StartArray();
    for (const ItemStatus& item : items) {
        writer.StartObject();
        writer.Key("device");
        writer.String(item.device.c_str());
        writer.Key("name");
        writer.String(item.name.c_str());
        writer.Key("state");
        // The state name is copied into a std::string so that c_str() hands the writer a
        // terminated text.
        writer.String(std::string(logbook::dueStateName(item.status.state)).c_str());
        writer.Key("due_at");
        writer.String(dueText(item.status.first).c_str());
        writer.Key("remaining");
        writer.String(remainingText(item.status.first).c_str());
        writer.Key("history");
        writer.StartArray();
        for (const DoneRow& done : item.history) {
            writer.StartObject();
            writer.Key("date");
            writer.String(done.date.c_str());
            writer.Key("hours");
            writer.Double(done.hours);
            writer.Key("note");
            writer.String(done.note.c_str());
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    // The newline makes the output end with a whole line, as the table does.
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Matches logger and exact name, so the same name may be used once per logger. The first row found
// is taken, and no row gives nullopt. addItem uses this to refuse a duplicate; markDone uses it to
// find the item.
std::optional<std::int64_t> itemNamed(Database& db, std::int64_t logger, const std::string& name) {
    Statement query(db, "SELECT id FROM maintenance_items WHERE logger = ? AND name = ?");
    query.bind(1, logger).bind(2, std::string_view(name));
    if (!query.step()) return std::nullopt;
    return query.integer(0);
}

// Each done becomes a new row and no earlier row is updated, which is how the history is kept. An
// empty note is stored as NULL, not as an empty text. recorded is the time of writing, apart from
// the done date given.
void insertDone(Database& db, std::int64_t item, const std::string& date, double hours,
                const std::string& note) {
    Statement insert(db, "INSERT INTO maintenance_done (item, date, hours, note, recorded) "
                         "VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP)");
    insert.bind(1, item).bind(2, std::string_view(date));
    bindReal(insert, 3, hours);
    if (note.empty()) {
        insert.bindNull(4);
    } else {
        insert.bind(4, std::string_view(note));
    }
    insert.run();
}

} // namespace

// add and done share the NAME field. --done and --date both fill doneDate_, and --done-hours and
// --hours both fill doneHours_, so addItem's call to markDone reads the same members whichever
// sub-command was given.
CLI::App* MaintenanceCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "maintenance", "list maintenance items with their states (ok, soon, due, overdue), add "
                       "one, or record one done");
    command->add_option("--device", device_, "the logger")->type_name("ID");
    command->add_flag("--json", json_, "write JSON");
    add_ = command->add_subcommand("add", "add an item due every H hours, M months or K km, "
                                          "whichever comes first");
    done_ = command->add_subcommand("done", "record that the item was done (its history is kept)");
    for (CLI::App* sub : {add_, done_})
        sub->add_option("NAME", name_, "the item, e.g. \"oil change\"")->required();
    add_->add_option("--every-hours", everyHours_, "due every H engine hours")->type_name("H");
    // Months and warning days are range-checked by CLI here. Hours and km have no range here;
    // check tests them instead.
    add_->add_option("--every-months", everyMonths_, "due every M months, at the end of a month")
        ->check(CLI::Range(1, 1200))
        ->type_name("M");
    add_->add_option("--every-km", everyKm_, "due every K km")->type_name("K");
    add_->add_option("--warn-hours", warnHours_, "soon within H hours")->type_name("H");
    add_->add_option("--warn-days", warnDays_, "soon within D days")
        ->check(CLI::Range(0, 3650))
        ->type_name("D");
    add_->add_option("--warn-km", warnKm_, "soon within K km")->type_name("K");
    add_->add_option("--done", doneDate_, "last done on DATE (default: today)")->type_name("DATE");
    add_->add_option("--done-hours", doneHours_, "at H engine hours (default: the hours then)")
        ->type_name("H");
    done_->add_option("--date", doneDate_, "done on DATE (default: today)")->type_name("DATE");
    done_->add_option("--hours", doneHours_, "at H engine hours (default: the hours then)")
        ->type_name("H");
    done_->add_option("--note", note_, "what was done")->type_name("TEXT");
    return command;
}

// Returns -1 when the options are fine, otherwise the exit status to end with. It follows
// checkDeviceOption's convention: a status of 0 or more from it is returned as is.
int MaintenanceCommand::check(std::FILE* err) {
    if (const int status = checkDeviceOption(device_, err); status >= 0) return status;
    if ((add_->parsed() || done_->parsed()) && device_.empty())
        return usageError(err, "which logger? name it with --device");
    if (add_->parsed() && !everyHours_ && !everyMonths_ && !everyKm_)
        return usageError(err, "maintenance add needs --every-hours, --every-months or --every-km");
    // Written as !(x > 0) rather than x <= 0 so that NaN, for which every comparison is false, is
    // refused as well; the same holds for the >= 0 test below.
    for (const auto* value : {&everyHours_, &everyKm_})
        if (*value && !(**value > 0)) return usageError(err, "an interval must be above 0");
    for (const auto* value : {&warnHours_, &warnKm_, &doneHours_})
        if (*value && !(**value >= 0)) return usageError(err, "hours and km must be 0 or more");
    if (!plainText(name_) || !plainText(note_))
        return usageError(err, "names and notes are at most 1000 characters, without control "
                               "characters");
    if (!doneDate_.empty()) {
        std::string error;
        // The length test demands the ten characters of YYYY-MM-DD before readDay judges the day.
        // readDay's error, when it sets one, is added in parentheses.
        if (doneDate_.size() != 10 || !readDay(doneDate_, false, error))
            return usageError(err, doneDate_ + ": a DATE is YYYY-MM-DD" +
                                       (error.empty() ? "" : " (" + error + ")"));
    }
    return -1;
}

// Refuses a name the logger already has and returns 1. run then skips the commit, so nothing is
// written. Months and warning days are whole numbers widened to double for bindReal. Unset options
// go in as empty optionals.
int MaintenanceCommand::addItem(Context& context, std::int64_t logger) {
    Database& db = context.book.db();
    if (itemNamed(db, logger, name_)) {
        std::fprintf(context.err, "kvbook: %s already has an item \"%s\" (record it with done)\n",
                     device_.c_str(), name_.c_str());
        return 1;
    }
    Statement insert(db, "INSERT INTO maintenance_items (logger, name, every_hours, every_months, "
                         "every_km, warn_hours, warn_days, warn_km, added) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)");
    insert.bind(1, logger).bind(2, std::string_view(name_));
    bindReal(insert, 3, everyHours_);
    bindReal(insert, 4, everyMonths_ ? std::optional<double>(*everyMonths_) : std::nullopt);
    bindReal(insert, 5, everyKm_);
    bindReal(insert, 6, warnHours_);
    bindReal(insert, 7, warnDays_ ? std::optional<double>(*warnDays_) : std::nullopt);
    bindReal(insert, 8, warnKm_);
    insert.run();
    // The new item gets its first done at once (today, or --done and --done-hours), so its history
    // is never empty. A failure here returns non-zero, and run's transaction is not committed.
    return markDone(context, logger);
}

int MaintenanceCommand::markDone(Context& context, std::int64_t logger) {
    Database& db = context.book.db();
    const std::optional<std::int64_t> item = itemNamed(db, logger, name_);
    if (!item) {
        std::fprintf(context.err, "kvbook: %s has no item \"%s\" (see kvbook maintenance)\n",
                     device_.c_str(), name_.c_str());
        return 1;
    }
    // Without --date, the date is today's date text.
    const std::string date = doneDate_.empty() ? dateText(today()) : doneDate_;
    std::string error;
    // If readDay fails, end stays 0 and the default hours are looked up at time 0.
    const std::int64_t end = readDay(date, true, error).value_or(0);
    // The default hours are the logger's engine hours at the time readDay gives for the date. That
    // time is capped at now, so a done dated today, or later, reads no time not yet reached.
    const double hours = doneHours_.value_or(
        engineHours(db, logger, std::min<std::int64_t>(end, platform::currentTime())));
    insertDone(db, *item, date, hours, note_);
    return 0;
}

// Without add or done, the command only lists. The null tests cover a call before add() has made
// the sub-commands.
bool MaintenanceCommand::readsOnly() const {
    return !(add_ != nullptr && add_->parsed()) && !(done_ != nullptr && done_->parsed());
}

// Without --device, logger stays nullopt and the list covers every logger. check already demanded
// --device for add and done, so *logger holds a value in that branch.
int MaintenanceCommand::run(Context& context) {
    Database& db = context.book.db();
    std::optional<std::int64_t> logger;
    if (!device_.empty()) {
        logger = loggerId(context.book, device_);
        if (!logger) {
            std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                         device_.c_str());
            return 1;
        }
    }
    if (add_->parsed() || done_->parsed()) {
        Transaction transaction(db);
        const int status = add_->parsed() ? addItem(context, *logger) : markDone(context, *logger);
        // Returning before commit() leaves the refused add or done uncommitted.
        if (status != 0) return status;
        transaction.commit();
    }
    // The listing follows the commit on the same connection, so it includes what was just added or
    // done, judged at the current time.
    const std::vector<ItemStatus> items = maintenanceStatus(db, logger, platform::currentTime());
    if (json_) {
        std::fputs(itemsJson(items).c_str(), context.out);
    } else {
        printItems(context.out, items);
    }
    return 0;
}

} // namespace book
