// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook device and kvbook places import: the logbook's settings of each logger, and the places
// that name take-offs and landings.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "book/commands.h"
#include "book/cursor.h"
#include "book/logbook.h"
#include "book/loggermerge.h"
#include "logbook/aircraftclass.h"
#include "logbook/places.h"
#include "platform/platform.h"

namespace book {

namespace {

// Prints one line per logger, aligned under the header that run prints. The hour meter shows
// hoursMinutes of the running time, or "-" when it is unknown.
void printLogger(std::FILE* out, const LoggerRow& logger) {
    std::fprintf(out, "%-16s  %-20s  %-8s  %5.0f km/h  %s", logger.device.c_str(),
                 logger.name.empty() ? "-" : logger.name.c_str(), logger.kind.c_str(),
                 logger.takeoffSpeed_kmh,
                 logger.runningTime_s ? hoursMinutes(*logger.runningTime_s).c_str() : "-");
    // The pilot's settings, where any is set.
    if (!logger.pilot.empty() || !logger.aircraftClass.empty() || !logger.registration.empty() ||
        logger.tailwheel)
        std::fprintf(out, "  pilot %s, class %s, registration %s%s",
                     logger.pilot.empty() ? "-" : logger.pilot.c_str(),
                     logger.aircraftClass.empty() ? "-" : logger.aircraftClass.c_str(),
                     logger.registration.empty() ? "-" : logger.registration.c_str(),
                     logger.tailwheel ? ", tailwheel" : "");
    // The pilot's part, when present, is added before this newline, so each logger still takes
    // exactly one line.
    std::fprintf(out, "\n");
}

} // namespace

CLI::App* DeviceCommand::add(CLI::App& app) {
    command_ = app.add_subcommand(
        "device", "list the loggers with their settings, or set one logger's name, kind and "
                  "take-off speed (its flights are computed again)");
    command_->add_option("ID", device_, "the logger's device ID, as `kvbook device` lists it");
    command_->add_option("--name", name_, "the name shown in the logbook")->type_name("TEXT");
    command_->add_option("--kind", kind_, "aircraft (take-offs and landings) or vehicle (none)")
        ->check(CLI::IsMember({"aircraft", "vehicle"}))
        ->type_name("KIND");
    command_
        ->add_option("--takeoff-speed", takeoffSpeed_,
                     "the speed from which the aircraft is flying (default 40)")
        ->check(CLI::Range(1.0, 255.0))
        ->type_name("KMH");
    // The engine adds its own options to this command. check counts them as settings through
    // engine_.given(), and run applies them through engine_.apply.
    engine_.add(*command_);
    command_->add_option("--pilot", pilot_, "the pilot of its flights unless a note says")
        ->type_name("NAME");
    command_
        ->add_option("--class", class_,
                     "the aircraft's class or type, as the currency rules "
                     "count them (SEP, TMG...)")
        ->type_name("CLASS");
    command_->add_option("--registration", registration_, "the aircraft's registration")
        ->type_name("TEXT");
    command_->add_option("--tailwheel", tailwheel_, "a tailwheel aeroplane")
        ->check(CLI::IsMember({"yes", "no"}))
        ->type_name("yes|no");
    // --merge-into cannot be combined with any setting. check rejects that combination, and run
    // takes the merge path before touching any setting.
    command_
        ->add_option("--merge-into", mergeInto_,
                     "join this logger into OTHER: its records, downloads and notes go to OTHER, "
                     "OTHER's settings win, and this logger is gone")
        ->type_name("OTHER");
    return command_;
}

// The whole merge runs in one transaction. Both loggers are looked up first, the source's
// downloads are counted, mergeLoggers runs, and then the target's records are counted. When both
// loggers are missing, only the source is named, because the loop checks it first.
int DeviceCommand::merge(Context& context) {
    Database& db = context.book.db();
    Transaction transaction(db);
    const std::optional<std::int64_t> from = loggerId(context.book, device_);
    const std::optional<std::int64_t> into = loggerId(context.book, mergeInto_);
    for (const auto& [id, device] : {std::pair{from, &device_}, std::pair{into, &mergeInto_}})
        if (!id) {
            std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                         device->c_str());
            return 1;
        }
    // The downloads are counted before mergeLoggers runs, so the figure is what the source held on
    // entry.
    const std::int64_t downloads = [&] {
        Statement count(db, "SELECT count(*) FROM downloads WHERE logger = ?");
        count.bind(1, *from).step();
        return count.integer(0);
    }();
    mergeLoggers(db, *from, *into);
    // Counted after the merge and before the commit, this is every record the target holds,
    // including those that were its own before.
    Statement records(db, "SELECT count(*) FROM records WHERE logger = ?");
    records.bind(1, *into).step();
    const std::int64_t held = records.integer(0);
    transaction.commit();
    std::fprintf(context.out,
                 "Logger %s joined into %s: %lld downloads moved; %s holds %lld records.\n",
                 device_.c_str(), mergeInto_.c_str(), static_cast<long long>(downloads),
                 mergeInto_.c_str(), static_cast<long long>(held));
    return 0;
}

int DeviceCommand::check(std::FILE* err) {
    // Any of the seven setting options, or any engine option, counts as asking for a change. The
    // count is used, not the values, so an option given as an empty text still counts.
    const bool setting = command_->count("--name") + command_->count("--kind") +
                                 command_->count("--takeoff-speed") + command_->count("--pilot") +
                                 command_->count("--class") + command_->count("--registration") +
                                 command_->count("--tailwheel") >
                             0 ||
                         engine_.given();
    // The rules run in order: an ID is needed for a change or a merge, a merge excludes settings,
    // and a logger cannot merge into itself. Only then are the texts, the class and the engine
    // options checked.
    if ((setting || !mergeInto_.empty()) && device_.empty())
        return usageError(err, "which logger? name its device ID");
    if (setting && !mergeInto_.empty())
        return usageError(err, "--merge-into joins two loggers; set their settings apart");
    if (!mergeInto_.empty() && mergeInto_ == device_)
        return usageError(err, "a logger cannot be merged into itself (" + device_ + ")");
    // Each text option goes through checkText, and the first that fails ends the check. A status
    // of 0 or more is an exit status, and a negative one means the text passed.
    for (const auto& [option, text] :
         {std::pair{"--name", &name_}, std::pair{"--pilot", &pilot_}, std::pair{"--class", &class_},
          std::pair{"--registration", &registration_}})
        if (const int status = checkText(option, *text, err); status >= 0) return status;
    if (const int status = checkClassOption(class_, err); status >= 0) return status;
    return engine_.check(err);
}

int DeviceCommand::run(Context& context) {
    Database& db = context.book.db();
    if (device_.empty()) {
        const std::vector<LoggerRow> loggers = listLoggers(db);
        if (loggers.empty()) std::fprintf(context.out, "The book holds no logger yet.\n");
        // The header is printed only when there is a logger, so an empty book prints just the one
        // message.
        if (!loggers.empty())
            std::fprintf(context.out, "%-16s  %-20s  %-8s  %10s  %s\n", "Logger", "Name", "Kind",
                         "Take-off", "Hour meter");
        for (const LoggerRow& logger : loggers)
            printLogger(context.out, logger);
        return 0;
    }
    if (!mergeInto_.empty()) return merge(context);
    Transaction transaction(db);
    // The ID is looked up inside the transaction that also makes the changes.
    const std::optional<std::int64_t> logger = loggerId(context.book, device_);
    if (!logger) {
        std::fprintf(context.err, "kvbook: the book holds no logger %s (see kvbook device)\n",
                     device_.c_str());
        return 1;
    }
    // On a club's server: this user's logger, and no other writer of it meanwhile.
    db.lockLogger(*logger);
    // A snapshot of this logger's row before the updates. The rows before and after decide whether
    // the flights are computed again. The row is expected to be found, since loggerId just read
    // its id within this transaction.
    std::optional<LoggerRow> before;
    for (const LoggerRow& row : listLoggers(db))
        if (row.id == *logger) before = row;
    // The test is whether the option was given, not whether its text is empty. A given empty
    // --name stores NULL and so clears the name, while an omitted option leaves the name as it is.
    if (command_->count("--name") > 0) {
        Statement update(db, "UPDATE loggers SET name = ? WHERE id = ?");
        if (name_.empty()) {
            update.bindNull(1);
        } else {
            update.bind(1, std::string_view(name_));
        }
        update.bind(2, *logger).run();
    }
    for (const auto& [option, column, text] :
         {std::tuple{"--pilot", "pilot", &pilot_}, std::tuple{"--class", "class", &class_},
          std::tuple{"--registration", "registration", &registration_}}) {
        if (command_->count(option) == 0) continue;
        // The column name spliced into the SQL is one of the three literals above. The user's text
        // only ever reaches the database as a bound value.
        Statement update(
            db, (std::string("UPDATE loggers SET ") + column + " = ? WHERE id = ?").c_str());
        if (text->empty()) {
            update.bindNull(1);
        } else {
            update.bind(1, std::string_view(*text));
        }
        update.bind(2, *logger).run();
    }
    if (command_->count("--tailwheel") > 0) {
        Statement update(db, "UPDATE loggers SET tailwheel = ? WHERE id = ?");
        // The IsMember check in add allows only yes or no, so anything but "yes" here is "no".
        update.bind(1, std::int64_t{tailwheel_ == "yes" ? 1 : 0}).bind(2, *logger).run();
    }
    if (command_->count("--kind") > 0) {
        Statement update(db, "UPDATE loggers SET kind = ? WHERE id = ?");
        update.bind(1, std::string_view(kind_)).bind(2, *logger).run();
    }
    if (command_->count("--takeoff-speed") > 0) {
        Statement update(db, "UPDATE loggers SET takeoff_speed_kmh = ? WHERE id = ?");
        char speed[32];
        // %.17g writes enough significant digits for a double to read back unchanged: 40 becomes
        // "40" and 55.5 becomes "55.5".
        std::snprintf(speed, sizeof speed, "%.17g", takeoffSpeed_);
        update.bind(1, std::string_view(speed)).bind(2, *logger).run();
    }
    // A snapshot after the updates, compared with `before` and printed at the end.
    std::optional<LoggerRow> after;
    for (const LoggerRow& row : listLoggers(db))
        if (row.id == *logger) after = row;
    // The flights depend on the kind and the take-off speed: with either changed, every flight
    // of the logger is computed again from its records.
    if (before->kind != after->kind || before->takeoffSpeed_kmh != after->takeoffSpeed_kmh)
        recomputeLoggerFlights(db, *logger);
    // The engine's options are applied last, after any recompute, in the same transaction, so they
    // commit together with the settings.
    engine_.apply(db, *logger, context.out);
    transaction.commit();
    // The line is printed from the snapshot taken after the updates, so it shows the values as
    // stored.
    printLogger(context.out, *after);
    return 0;
}

CLI::App* PlacesCommand::add(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("places", "the airfields and places that name take-offs and landings");
    // `kvbook places` without import is a usage error.
    command->require_subcommand(1);
    CLI::App* import = command->add_subcommand(
        "import", "add the places of an OurAirports airports.csv, or of a CSV with the columns "
                  "name,lat,lon (header row)");
    import->add_option("FILE", file_, "the CSV file")->required();
    return command;
}

int PlacesCommand::run(Context& context) {
    // errno is cleared so that a failed open reports its own error. A directory can open as a
    // stream, so it is checked separately and reported as EISDIR. When errno is still 0, EIO is
    // reported instead of a text that means no error.
    errno = 0;
    std::ifstream in(file_, std::ios::binary);
    if (!in || platform::isDirectory(file_.c_str())) {
        const int error = platform::isDirectory(file_.c_str()) ? EISDIR : errno;
        std::fprintf(context.err, "kvbook: cannot read %s: %s\n", file_.c_str(),
                     platform::errorText(error != 0 ? error : EIO).c_str());
        return 1;
    }
    std::string error;
    const std::optional<std::vector<logbook::Place>> places = logbook::readPlaces(in, error);
    // readPlaces fills `error` when it fails, and nothing is written to the book in that case.
    if (!places) {
        std::fprintf(context.err, "kvbook: %s: %s\n", file_.c_str(), error.c_str());
        return 1;
    }
    Database& db = context.book.db();
    Transaction transaction(db);
    storePlaces(db, *places);
    // This counts every place in the book after the import, not only this file's, so it can differ
    // from places->size().
    const std::int64_t held = db.integer("SELECT count(*) FROM places");
    transaction.commit();
    std::fprintf(context.out, "%zu places from %s; the book holds %lld places.\n", places->size(),
                 file_.c_str(), static_cast<long long>(held));
    return 0;
}

} // namespace book
