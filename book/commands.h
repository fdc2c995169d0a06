// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook's commands, one class each: the subcommand and options it adds to the command line,
// the checks of those options before the book is opened, and its run on the open book.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "book/deviceengine.h"
#include "book/store.h"
#include "logbook/units.h"

namespace CLI {
class App;
}

namespace book {

struct FlightFilter;
struct FlightRow;

// What every command's run gets.
struct Context {
    Book& book;
    std::FILE* out;
    std::FILE* err;
    std::uint32_t timeLimit; // records::pointTimeLimit of this run
};

class Command {
  public:
    virtual ~Command() = default;
    // Adds the command's subcommand to `app` and returns it.
    virtual CLI::App* add(CLI::App& app) = 0;
    // Checks the options after the command line was read, before the book is opened. Returns -1
    // to go on, or the exit status after writing one line on `err`.
    virtual int check(std::FILE* /*err*/) { return -1; }
    // Runs on the open book; returns the exit status. May throw StoreError and BookError.
    virtual int run(Context& context) = 0;
    // A command that names its own books (copy FROM TO) runs here instead, without --book, and
    // returns its exit status; -1 for a command on the one book of --book.
    virtual int runOwnBooks(std::FILE* /*out*/, std::FILE* /*err*/) { return -1; }
    // Whether this run only reads the book (after the command line was read): such a command
    // also reads a book that cannot be written, on read-only media or in a read-only folder.
    virtual bool readsOnly() const { return false; }
    // Whether this run reads every page of the book (a backup): the pages are checked first.
    virtual bool readsEveryPage() const { return false; }
    // Whether this run reads what it needs before it writes, and calls Book::pagesChecked before
    // it tells the user anything: the pages are checked meanwhile (Access::WriteAfterReads).
    virtual bool readsBeforeWriting() const { return false; }
};

class ImportCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;
    bool readsBeforeWriting() const override { return true; }

  private:
    std::string device_;
    std::vector<std::string> files_;
    bool force_ = false;
};

class KeptImage;

class SyncCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;

  private:
    // A complete download that the book did not take: to --keep's file or a rescue file.
    int keepUnadded(Context& context, KeptImage& kept, const std::string& device,
                    const std::vector<std::uint8_t>& image, const std::string& reason);
    std::string keep_;
};

class DownloadsCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;
    bool readsOnly() const override;

  private:
    // downloads remove [-n] N...: takes downloads out (remove.cpp).
    int remove(Context& context);
    struct Remove {
        CLI::App* command = nullptr;
        bool dryRun = false;
        std::vector<std::string> numbers;
    };
    bool json_ = false;
    Remove remove_;
};

class ImageCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }

  private:
    std::string number_;
    std::string file_;
};

class CheckCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }
    bool readsEveryPage() const override { return true; }
};

class BackupCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }
    bool readsEveryPage() const override { return true; }

  private:
    std::string file_;
};

// kvbook flights: the logbook, one row per flight with a totals row; or JSON, or CSV.
class FlightsCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }

  private:
    std::string device_;
    std::string since_;
    std::string until_;
    bool utc_ = false;
    bool wide_ = false;
    std::string unitsText_;
    bool json_ = false;
    bool csv_ = false;
    bool ground_ = false;
    std::string as_;
    std::string file_;
};

// kvbook totals: flights, landings, air and engine time and distance per logger and for all.
class TotalsCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }

  private:
    std::string device_;
    std::string since_;
    std::string until_;
    bool wide_ = false;
    std::string unitsText_;
    bool json_ = false;
};

// kvbook device: lists the loggers, or sets one logger's name, kind and take-off speed.
class DeviceCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;
    bool readsOnly() const override { return device_.empty(); }

  private:
    std::string device_;
    std::string name_;
    std::string kind_;
    double takeoffSpeed_ = 0;
    DeviceEngineOptions engine_;
    std::string pilot_;
    std::string class_;
    std::string registration_;
    std::string tailwheel_;
    std::string mergeInto_;
    CLI::App* command_ = nullptr;
    // device ID --merge-into OTHER: joins two loggers (loggermerge.cpp).
    int merge(Context& context);
};

// kvbook flight KEY: one flight's card, or the pilot's note on it; kvbook flight add: a flight
// without a logger.
class FlightCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;

  private:
    int show(Context& context);
    int write(Context& context);
    int addByHand(Context& context);

    std::string key_;
    std::string pilot_;
    std::string role_;
    std::string flying_;
    std::int64_t passengers_ = 0;
    std::string remarks_;
    std::vector<std::string> clear_;
    // flight add
    std::string date_;
    std::string aircraft_;
    std::string class_;
    std::string from_;
    std::string to_;
    std::string off_;
    std::string on_;
    std::int64_t landings_ = 1;
    std::int64_t nightLandings_ = 0;
    std::int64_t offTime_ = 0; // --off and --on read, seconds since 1970
    std::int64_t onTime_ = 0;
    bool utc_ = false;
    CLI::App* command_ = nullptr;
    CLI::App* addCommand_ = nullptr;
};

// kvbook pilot NAME: what the currency rules ask of a pilot, and totals brought forward.
class PilotCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;

  private:
    std::string name_;
    std::string ir_;
    std::string medical_;
    std::string licence_;
    std::string sep_;
    double forwardHours_ = 0;
    std::int64_t forwardLandings_ = 0;
    std::string at_;
    CLI::App* command_ = nullptr;
};

// kvbook notes: the pilot's notes, or those that no flight holds any more.
class NotesCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }

  private:
    bool orphaned_ = false;
};

// kvbook currency: may the pilot fly passengers, by day and by night, and is the licence's
// recency met.
class CurrencyCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    bool readsOnly() const override { return use_.empty(); }
    int check(std::FILE* err) override;
    int run(Context& context) override;

  private:
    std::string pilot_;
    std::string at_;
    std::string use_;
    bool json_ = false;
    bool utc_ = false;
};

// kvbook places import: airfields and places to name take-offs and landings.
class PlacesCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int run(Context& context) override;

  private:
    std::string file_;
};

// kvbook report: the logbook as one offline HTML page.
class ReportCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }

  private:
    std::string folder_ = "logbook";
    std::string device_;
    std::string since_;
    std::string until_;
    bool utc_ = false;
    std::string unitsText_;
    std::string layout_ = "logbook";
    int rowsPerPage_ = 14; // logbook::kEasaRowsPerPageDefault
    bool broughtForward_ = false;

    // report --layout easa: DIR/easa.html.
    int writeEasaPages(Context& context, const FlightFilter& filter,
                       const std::vector<FlightRow>& flights);
};

// "the book holds 1 to 3" (or the numbers, or "no download"): what a wrong number is told.
std::string bookHolds(Database& db);

// Download number `text` when the book holds it; otherwise writes "download X does not exist;
// the book holds ..." on `err` and returns nothing.
std::optional<std::int64_t> readDownloadNumber(Database& db, const std::string& text,
                                               std::FILE* err);

// kvbook units [metric|aviation]: the units of the tables and the report, kept in the book.
class UnitsCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;

  private:
    std::string units_;
};

// kvbook club: a club's book on a PostgreSQL server and its members.
class ClubCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;
    int runOwnBooks(std::FILE* out, std::FILE* err) override;

  private:
    CLI::App* init_ = nullptr;
    CLI::App* add_ = nullptr;
    CLI::App* remove_ = nullptr;
    std::string uri_;
    std::string role_;
    std::vector<std::string> loggers_;
    bool admin_ = false;
    bool viewer_ = false;
};

// kvbook copy FROM TO: one book joined into another (copy.cpp, copybook.cpp).
class CopyCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& /*context*/) override { return 2; }
    int runOwnBooks(std::FILE* out, std::FILE* err) override;

  private:
    std::string from_, to_;
    std::vector<std::string> devices_;
    std::optional<std::string> unknownAs_; // --device unknown=ID
};

// The aircraft classes --class takes (logbook/aircraftclass.h): -1 when `text` is one (or empty,
// which clears it), else a usage error naming the list.
int checkClassOption(const std::string& text, std::FILE* err);

// A usage error of kvbook: one line on `err` with the hint to --help; returns 2.
int usageError(std::FILE* err, const std::string& message);

// --units metric|aviation for the tables and the report: the option, its check before the book
// is opened (-1 to go on, else a usage error), and the units in use (the option's, else the
// book's setting, else metric).
void addUnitsOption(CLI::App& command, std::string& text);
int checkUnitsOption(const std::string& text, std::FILE* err);
logbook::Units unitsInUse(Context& context, const std::string& text);

struct FlightFilter;
// Resolves --device into `filter`; false (after the message) when the book lacks the logger.
bool chooseLogger(Context& context, const std::string& device, FlightFilter& filter);

// A text the pilot writes into the book (a name, remarks): refused when over kMaxTextBytes
// or holding control characters. Returns -1 when it is good, else a usage error (2).
inline constexpr std::size_t kMaxTextBytes = 1000;
int checkText(const char* option, const std::string& text, std::FILE* err);

// Reads --device: an empty `device` (not given) stays empty; an ID is put in the card's form.
// Returns -1 when it is good, else a usage error (2) naming the text given.
int checkDeviceOption(std::string& device, std::FILE* err);

} // namespace book
