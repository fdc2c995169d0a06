// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook copy FROM TO [--device ID]...: the command line, the choice of loggers and the summary;
// the join itself is in copybook.cpp.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "book/commands.h"
#include "book/copybook.h"
#include "book/deviceid.h"

namespace book {

namespace {

// std::filesystem::equivalent answers only when both paths exist, and TO may not exist yet. The
// fallback compares the weakly canonical forms, which resolve the part of each path that exists
// and keep the rest as written. So ./x/../a.book and a.book match.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    return std::filesystem::weakly_canonical(a, error) ==
           std::filesystem::weakly_canonical(b, error);
}

// The loggers to copy: those named by --device, or every logger of the source but the unknown
// one; the unknown one only under the ID that --device unknown=ID gives it. Empty after writing
// one line on `err` when the source lacks a named logger.
std::optional<std::vector<LoggerPick>> choose(Book& from, const std::vector<std::string>& devices,
                                              const std::optional<std::string>& unknownAs,
                                              std::FILE* err) {
    // The source's logger IDs are read once; both the pick list and the check that each --device
    // is present use this list.
    const std::vector<std::string> held = from.loggers();
    const auto holds = [&](const std::string& id) {
        return std::find(held.begin(), held.end(), id) != held.end();
    };
    // Picks come from the held list, so each held logger is picked at most once even when --device
    // repeats it. The unknown logger is never picked here, even when --device names it.
    std::vector<LoggerPick> picks;
    for (const std::string& id : held)
        if (id != kUnknownLogger &&
            (devices.empty() || std::count(devices.begin(), devices.end(), id)))
            picks.push_back({id, id});
    // Every named ID must be held. The first one that is missing ends the choice, and the message
    // lists what the book holds (for example "it holds: A, B", or "none").
    for (const std::string& id : devices)
        if (!holds(id)) {
            std::string names;
            for (const std::string& name : held)
                names += (names.empty() ? "" : ", ") + name;
            std::fprintf(err, "kvbook: the book %s holds no logger %s; it holds: %s\n",
                         from.path().c_str(), id.c_str(), names.empty() ? "none" : names.c_str());
            return std::nullopt;
        }
    // The unknown logger is added last, under the ID given by unknown=ID. It needs the source to
    // hold such records, or the copy stops before TO is touched.
    if (unknownAs) {
        if (!holds(kUnknownLogger)) {
            std::fprintf(err, "kvbook: the book %s holds no records of an unknown logger\n",
                         from.path().c_str());
            return std::nullopt;
        }
        picks.push_back({kUnknownLogger, *unknownAs});
    }
    return picks;
}

// "1 note", "2 notes"; `noun` ends where the plural's s goes, `rest` follows it.
std::string counted(std::int64_t n, const char* noun, const char* rest = "") {
    // Only exactly 1 takes the singular, so 0 gives "0 notes". The s goes before `rest`: "2
    // flights by hand".
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s") + rest;
}

// All nine counts are printed, zeros included, on one line. Then comes one indented line per
// disagreement that was left as TO had it.
void summary(std::FILE* out, const std::string& from, const std::string& to, const CopyResult& r) {
    const std::string parts[] = {counted(r.downloads, "download"),
                                 counted(r.records, "record"),
                                 counted(r.notes, "note"),
                                 counted(r.images, "image"),
                                 counted(r.places, "place"),
                                 counted(r.pilots, "pilot"),
                                 counted(r.handFlights, "flight", " by hand"),
                                 counted(r.settings, "setting"),
                                 counted(r.meterReadings, "meter reading")};
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : ", ") + part;
    std::fprintf(out, "Copied from %s into %s: %s.\n", from.c_str(), to.c_str(), line.c_str());
    // When the books agreed everywhere, nothing more is printed.
    if (r.notTaken.empty()) return;
    std::fprintf(out, "Not taken (the two books disagree; %s's stays):\n", to.c_str());
    for (const std::string& item : r.notTaken)
        std::fprintf(out, "  %s\n", item.c_str());
}

} // namespace

// FROM, TO and every --device go into from_, to_ and devices_. They are raw until check() splits
// out unknown=ID.
CLI::App* CopyCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "copy", "join book FROM into book TO (made when missing): records, downloads, notes; "
                "where they disagree TO's stays and what was not taken is listed");
    command->add_option("FROM", from_, "the book to copy from; only read")->required();
    command->add_option("TO", to_, "the book to copy into")->required();
    command
        ->add_option("--device", devices_,
                     "copy only this logger (repeat for more); unknown=ID copies the records "
                     "of no known logger as logger ID (by default they are not copied)")
        ->type_name("ID");
    return command;
}

// Returns -1 when the arguments are good; otherwise it returns the exit status to stop with.
// Afterwards devices_ holds only plain IDs, and unknownAs_ holds the ID from unknown=ID. For
// example, --device A --device unknown=B gives devices_ {A} and unknownAs_ B. Repeating unknown=B
// is accepted, but unknown=B with unknown=C is refused.
int CopyCommand::check(std::FILE* err) {
    std::vector<std::string> ids;
    for (std::string device : devices_) {
        const std::string prefix = std::string(kUnknownLogger) + "=";
        const bool mapped = device.starts_with(prefix);
        if (mapped) device.erase(0, prefix.size());
        if (const int status = checkDeviceOption(device, err); status >= 0) return status;
        if (device.empty())
            return usageError(err, "--device needs the logger's ID (or unknown=ID)");
        if (!mapped) {
            ids.push_back(device);
        } else if (unknownAs_ && *unknownAs_ != device) {
            return usageError(err, "--device unknown=ID is given twice with two IDs");
        } else {
            unknownAs_ = device;
        }
    }
    devices_ = ids;
    // This is checked after the devices, so a bad --device is reported first. One file on both
    // sides would be read and written as two books.
    if (sameFile(from_, to_))
        return usageError(err, "copy needs two books: " + from_ + " and " + to_ + " are one file");
    return -1;
}

// FROM is opened and the loggers are chosen before TO is opened. So a wrong --device ends with
// status 1 before TO is opened, or made.
int CopyCommand::runOwnBooks(std::FILE* out, std::FILE* err) {
    std::unique_ptr<Book> from, to;
    try {
        from = Book::openToRead(from_);
        const std::optional<std::vector<LoggerPick>> picks =
            choose(*from, devices_, unknownAs_, err);
        if (!picks) return 1;
        to = Book::open(to_);
        summary(out, from_, to_, copyBook(*from, *to, *picks));
        return 0;
    } catch (const BookError& error) {
        std::fprintf(err, "kvbook: %s\n", error.what());
    } catch (const StoreError& error) {
        // Once TO is open, what fails is most often TO's (busy, a full disk): it is named. The
        // one transaction on TO was rolled back either way.
        const Book* side = to ? to.get() : from.get();
        // describe is given the book whose error is most likely. When neither book opened, only
        // the bare message is printed.
        std::fprintf(err, "kvbook: %s; nothing was copied\n",
                     side != nullptr ? side->describe(error).c_str() : error.what());
    }
    return 1;
}

} // namespace book
