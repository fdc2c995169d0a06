// SPDX-License-Identifier: GPL-2.0-or-later
// The kvbook run: reads the command line with CLI11, opens the book and runs the one command.
#include "book/run.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <memory>
#include <vector>

#include "book/commands.h"
#include "book/deviceid.h"
#include "book/enginecommands.h"
#include "book/export.h"
#include "book/files.h"
#include "platform/platform.h"
#include "records/record.h"

#ifndef KV_VERSION
#error "KV_VERSION must name the project's version"
#endif

namespace book {

// Writes one line to `err` with the --help hint and returns 2, the usage-error status, so callers
// can return its result directly as the exit status.
int usageError(std::FILE* err, const std::string& message) {
    std::fprintf(err, "kvbook: %s (see kvbook --help)\n", message.c_str());
    return 2;
}

// Returns -1 when the option is absent or valid, so the caller goes on, and an exit status of 0 or
// more otherwise, the same convention run() applies to each command's check. On success `device`
// is rewritten in place to the form cardDeviceId gives, so later code sees one spelling.
int checkDeviceOption(std::string& device, std::FILE* err) {
    if (device.empty()) return -1;
    const std::optional<std::string> id = cardDeviceId(device);
    if (!id)
        return usageError(err, std::string("--device needs the logger's ID as five hex bytes "
                                           "(e.g. 4B:56:02:1F:3A), not: ") +
                                   device);
    device = *id;
    return -1;
}

namespace {

// The status of a program that a closed pipe ended, as the shell shows it (128 + SIGPIPE).
constexpr int kClosedPipeStatus = 141;

// Every command's output checked once: a write that failed (a full disk, an I/O error) is one
// line and status 1; a reader that went away (`kvbook flights | head`) ends kvbook quietly.
int finishOutput(std::FILE* out, std::FILE* err, int status) {
    // Cleared so that a nonzero errno after the flush belongs to this flush and not to an earlier
    // call.
    errno = 0;
    if (std::fflush(out) == 0 && std::ferror(out) == 0) return status;
    int error = errno;
    if (error == 0) {
        // The reason of an earlier failed write is gone with its data: one more byte finds it.
        std::clearerr(out);
        errno = 0;
        if (std::fputc('\n', out) == EOF || std::fflush(out) != 0) error = errno;
    }
    // A closed pipe prints nothing and replaces even a failing command's status with 141.
    if (error == EPIPE) return kClosedPipeStatus;
    std::fprintf(err, "kvbook: cannot write standard output: %s\n",
                 platform::errorText(error != 0 ? error : EIO).c_str());
    // A command's own failure status is kept and only success becomes 1: status 3 from status
    // --check stays 3, while 0 turns into 1.
    return status == 0 ? 1 : status;
}

int runOnBook(Command& command, const std::string& path, std::FILE* out, std::FILE* err) {
    // Checked before opening so that the message can suggest a file inside the folder: a book
    // named /x gets "e.g. /x/logbook.sqlite".
    if (platform::isDirectory(path.c_str())) {
        std::fprintf(err, "kvbook: the book %s is a folder; name a file in it (e.g. %s/%s)\n",
                     path.c_str(), path.c_str(), "logbook.sqlite");
        return 1;
    }
    std::unique_ptr<Book> book;
    try {
        // The command answers three questions. A writer gets WriteAfterReads if it reads first,
        // else Write. A reader gets ReadAll if it reads every page, else Read. For example,
        // readsOnly false and readsBeforeWriting true give WriteAfterReads.
        const Access access =
            !command.readsOnly()
                ? command.readsBeforeWriting() ? Access::WriteAfterReads : Access::Write
            : command.readsEveryPage() ? Access::ReadAll
                                       : Access::Read;
        book = Book::open(path, access);
        Context context{*book, out, err, records::pointTimeLimit(platform::currentTime())};
        const int status = command.run(context);
        // Waits for a page check running beside the command. A damage BookError thrown here skips
        // finishOutput and ends in the catch below with status 1, whatever the command returned.
        book->pagesChecked();
        return finishOutput(out, err, status);
    } catch (const BookError& error) {
        std::fprintf(err, "kvbook: %s\n", error.what());
    } catch (const StoreError& error) {
        // With the book open, describe() classifies the error (busy, damaged, refused, out of
        // reach). If Book::open itself threw, only the path and the raw text are available.
        std::string text = book ? book->describe(error) : "the book " + path + ": " + error.what();
        // What the command met on a damaged page is told as the check of the pages tells it.
        try {
            // A damaged page found by the check beside the command replaces the store error's
            // text, since it explains the failure better.
            if (book) book->pagesChecked();
        } catch (const BookError& damaged) {
            text = damaged.what();
        }
        std::fprintf(err, "kvbook: %s\n", text.c_str());
    }
    return 1;
}

// CLI11's text, or for a word where a command belongs: the unknown command and the commands.
std::string parseErrorText(const CLI::App& app, const CLI::ParseError& error) {
    // remaining() holds the arguments CLI11 did not consume. With no command parsed and a first
    // leftover that is not an option, that word is reported as an unknown command.
    const std::vector<std::string> left = app.remaining();
    if (app.get_subcommands().empty() && !left.empty() && !left.front().starts_with("-")) {
        std::string names;
        // The always-true filter lists every registered subcommand in the order added, whereas
        // get_subcommands() without it returns only parsed ones.
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        return "unknown command " + left.front() + "; the commands are " + names;
    }
    return error.what();
}

} // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    CLI::App app{"kvbook: the owner's archive of every record the Korvane plus logger ever "
                 "recorded, kept once, with every download whole",
                 "kvbook"};
    const std::string version = std::string("kvbook ") + KV_VERSION;
    // The same version text is set on every subcommand below, so "kvbook flights --version" works
    // too.
    app.set_version_flag("--version", version);
    std::string path;
    app.add_option("--book", path,
                   "the book (an SQLite file, or a club's book as a postgresql:// URI), made "
                   "when missing; default: $KVBOOK, else "
                   "$XDG_DATA_HOME/korvane-tools/logbook.sqlite")
        ->type_name("PATH");
    // Exactly one command. Without one, parse throws a ParseError that ends as a usage error with
    // status 2.
    app.require_subcommand(1);
    // --book may follow the command too.
    app.fallthrough();
    app.footer("Exit status: 0 done, 1 failed, 2 usage error, 3 status --check: something needs "
               "attention, 130 interrupted.");

    // The order of this list is the order of commands in --help and in the unknown-command
    // message.
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<SyncCommand>());
    commands.push_back(std::make_unique<ImportCommand>());
    commands.push_back(std::make_unique<DownloadsCommand>());
    commands.push_back(std::make_unique<ImageCommand>());
    commands.push_back(std::make_unique<ExportCommand>());
    commands.push_back(std::make_unique<CheckCommand>());
    commands.push_back(std::make_unique<BackupCommand>());
    commands.push_back(std::make_unique<FlightsCommand>());
    commands.push_back(std::make_unique<TotalsCommand>());
    commands.push_back(std::make_unique<DeviceCommand>());
    commands.push_back(std::make_unique<PlacesCommand>());
    commands.push_back(std::make_unique<ReportCommand>());
    commands.push_back(std::make_unique<LimitsCommand>());
    commands.push_back(std::make_unique<EngineCommand>());
    commands.push_back(std::make_unique<MaintenanceCommand>());
    commands.push_back(std::make_unique<StatusCommand>());
    commands.push_back(std::make_unique<FlightCommand>());
    commands.push_back(std::make_unique<PilotCommand>());
    commands.push_back(std::make_unique<NotesCommand>());
    commands.push_back(std::make_unique<CurrencyCommand>());
    commands.push_back(std::make_unique<UnitsCommand>());
    commands.push_back(std::make_unique<CopyCommand>());
    commands.push_back(std::make_unique<ClubCommand>());
    // subcommands[k] is the CLI::App that commands[k] registered; the loop after parsing relies on
    // the two vectors sharing indices.
    std::vector<CLI::App*> subcommands;
    for (const auto& command : commands) {
        CLI::App* sub = command->add(app);
        sub->set_version_flag("--version", version);
        subcommands.push_back(sub);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        std::fputs(app.help().c_str(), out);
        return 0;
    } catch (const CLI::CallForVersion& shown) {
        std::fprintf(out, "%s\n", shown.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(err, parseErrorText(app, error));
    }

    // Only the parsed command runs, and the loop returns at the first one found.
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (!subcommands[k]->parsed()) continue;
        // check() returns -1 to go on; any other value is the exit status as it stands, without
        // finishOutput.
        if (const int status = commands[k]->check(err); status >= 0) return status;
        // A command that handles its own books returns a status here, still passed through
        // finishOutput. It returns -1 when the book named by --book is to be opened for it.
        if (const int status = commands[k]->runOwnBooks(out, err); status >= 0)
            return finishOutput(out, err, status);
        // The order is --book first, then defaultBookPath(), which may still give an empty path.
        if (path.empty()) path = defaultBookPath();
        if (path.empty()) {
            std::fprintf(err, "kvbook: no place for the book: set HOME or KVBOOK, or use --book\n");
            return 1;
        }
        return runOnBook(*commands[k], path, out, err);
    }
    // Reached only when no registered command was parsed.
    return usageError(err, "a command is required");
}

} // namespace book
