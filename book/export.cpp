// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook export: each logger's records as a record stream of their own, split into trips with
// kvtrips' rules, the trips of all loggers ordered by start, written by the export library.
#include "book/export.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <limits>
#include <memory>

#include "book/booksource.h"
#include "book/cursor.h"
#include "book/deviceid.h"
#include "book/files.h"
#include "book/logbook.h"
#include "exports/exports.h"
#include "exports/html_sink.h"
#include "exports/summary.h"
#include "platform/safefile.h"
#include "records/split.h"
#include "records/stream.h"
#include "records/time.h"

namespace book {

namespace {

// The buffer of each logger's stream. The book hands out one run in order, so a small buffer
// costs nothing on the reads straight through; and each trip read again refills it from the
// trip's first record, so a large one would read (and step the query over) many records past the
// trip's end.
constexpr std::size_t kStreamBudget = 64 * 1024;

// A logger of the book as the export sees it.
struct Logger {
    std::int64_t id = 0;
    std::string device;
    exports::ExportDetails details;
};

std::string textOrEmpty(const Statement& row, int column) {
    return row.isNull(column) ? std::string() : row.text(column);
}

// The loggers to export: `device`'s, or every logger in the order they were added.
std::vector<Logger> loggersToExport(Database& db, const std::string& device) {
    Statement rows(db, device.empty()
                           ? "SELECT id, device_id, name, hardware, software, kind FROM loggers "
                             "ORDER BY id"
                           : "SELECT id, device_id, name, hardware, software, kind FROM loggers "
                             "WHERE device_id = ?");
    if (!device.empty()) rows.bind(1, std::string_view(device));
    std::vector<Logger> loggers;
    while (rows.step()) {
        Logger logger;
        logger.id = rows.integer(0);
        logger.device = rows.text(1);
        // The IGC A record carries the logger's ID; the records of no known logger get none.
        if (logger.device != kUnknownLogger) logger.details.deviceId = logger.device;
        logger.details.gliderId = textOrEmpty(rows, 2);
        logger.details.hardware = textOrEmpty(rows, 3);
        logger.details.firmware = textOrEmpty(rows, 4);
        // The FIT sport: the book knows what the logger is fitted to.
        logger.details.sport =
            rows.text(5) == "vehicle" ? exports::Sport::Driving : exports::Sport::Flying;
        loggers.push_back(std::move(logger));
    }
    return loggers;
}

std::uint32_t clampTime(std::int64_t seconds) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

// The part of one logger's records that holds every trip starting from `since` to before `until`
// (each when given): found through the (logger, time) key, so that its cost follows the trips
// asked for, not the size of the book.
struct Window {
    std::uint32_t first = 0;
    std::uint32_t last = std::numeric_limits<std::uint32_t>::max();
    bool empty = false;
    // The window's first record continues a trip that started before `since`: the first trip
    // split out of the window is only that trip's tail, and is not one of those asked for.
    bool startsInsideTrip = false;
};

Window windowOf(Database& db, std::int64_t logger, std::optional<std::int64_t> since,
                std::optional<std::int64_t> until, std::uint32_t gap) {
    Window window;
    if (since) {
        const std::int64_t from = clampTime(*since);
        const std::optional<std::int64_t> first = firstTimeFrom(db, logger, from);
        if (!first) return {0, 0, true, false};
        window.first = static_cast<std::uint32_t>(*first);
        const std::optional<std::int64_t> before = lastTimeBefore(db, logger, from);
        window.startsInsideTrip = before && !records::beyondGap(*before, *first, gap);
    }
    if (until) {
        // The last trip that starts before `until` runs on while the next record is within the
        // gap: follow it to its end.
        const std::int64_t to = clampTime(*until);
        const std::optional<std::int64_t> before = lastTimeBefore(db, logger, to);
        if (!before || *before < std::int64_t{window.first}) return {0, 0, true, false};
        std::int64_t end = *before;
        RecordCursor after(db, logger, clampTime(to), std::numeric_limits<std::uint32_t>::max());
        while (after.next() != nullptr) {
            const std::int64_t time = after.time();
            if (records::beyondGap(end, time, gap)) break;
            end = time;
        }
        window.last = static_cast<std::uint32_t>(end);
    }
    return window;
}

// Sets the flights of the day of `own`, the trips of one logger split out of `window` (without
// a trip's tail): a trip earlier on the UTC day of the window's first record, left out by --since,
// still counts for those after it, as in the whole book.
void numberFlightsOfDay(Database& db, std::int64_t logger, const Window& window, std::uint32_t gap,
                        std::uint32_t timeLimit, std::vector<records::Trip>& own) {
    std::vector<records::Trip> day;
    const std::uint32_t dayStart = window.first - window.first % 86400U;
    if (!window.empty && window.first > dayStart) {
        records::RecordStream stream(timeLimit, kStreamBudget);
        stream.add(std::make_unique<BookSource>(db, logger, dayStart, window.first - 1));
        day = records::splitTrips(stream, gap, {std::string()});
        // The first of them may be the tail of a trip of the day before.
        const std::optional<std::int64_t> before = lastTimeBefore(db, logger, dayStart);
        if (!day.empty() && before &&
            !records::beyondGap(*before, day.front().figures.start_epoch, gap))
            day.erase(day.begin());
    }
    const std::size_t earlier = day.size();
    day.insert(day.end(), own.begin(), own.end());
    records::numberFlightsOfDay(day);
    for (std::size_t k = 0; k < own.size(); ++k)
        own[k].flightOfDay = day[earlier + k].flightOfDay;
}

} // namespace

CLI::App* ExportCommand::add(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "export",
        "the book's trips as GPX, GeoJSON, KML, CSV, IGC and FIT files and an HTML report, "
        "as kvtrips writes them; each logger's trips apart");
    command->add_option("-o,--out", outDir_, "folder for the exports, made when missing")
        ->capture_default_str();
    command
        ->add_option("-f,--format", formatList_,
                     "comma-separated, any of: gpx, geojson, kml, csv, igc, fit, html")
        ->capture_default_str();
    command
        ->add_option("--device", device_,
                     "export the trips of this logger only (its ID as its card shows it); "
                     "default: every logger in the book")
        ->type_name("ID");
    command->add_option("--since", sinceText_, "keep the trips that start at or after WHEN")
        ->type_name("WHEN");
    command->add_option("--until", untilText_, "keep the trips that start before WHEN")
        ->type_name("WHEN");
    // Read as text and then in decimal: CLI11 would take "010" as octal and "0x10" as hex.
    command
        ->add_option("--gap", gapText_,
                     "a trip ends where the next point record is more than SECONDS later")
        ->type_name("SECONDS")
        ->capture_default_str();
    command->add_flag("--utc", utc_, "show times and name files in UTC (default: local time)");
    command->add_flag("-n,--dry-run", dryRun_, "print the summary, write no file, make no folder");
    command->add_flag("--json", json_, "print the summary as JSON instead of the table");
    command->add_flag("-q,--quiet", quiet_, "print nothing but errors (and the JSON when asked)");
    command->add_option("--pilot", pilot_, "the pilot named in IGC files")->type_name("TEXT");
    command->add_option("--glider-type", gliderType_, "the aircraft type named in IGC files")
        ->type_name("TEXT");
    command
        ->add_option("--glider-id", gliderId_,
                     "the aircraft registration in IGC files (default: the logger's name in the "
                     "book)")
        ->type_name("TEXT");
    command->footer(
        "WHEN: YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS in the time zone in use\n"
        "(the earlier of a repeated hour), or any of these followed by Z or +HH:MM.");
    return command;
}

int ExportCommand::check(std::FILE* err) {
    const std::optional<std::uint32_t> gap = records::parseGap(gapText_);
    if (!gap)
        return usageError(err, "--gap needs a whole number of seconds from 1 to 4294967295, "
                               "not: " +
                                   gapText_);
    gap_ = *gap;
    const auto formats = exports::parseFormats(formatList_, html_);
    if (!formats) return usageError(err, "unknown format in: " + formatList_);
    formats_ = *formats;
    FlightFilter range;
    const std::string timeError = readTimeRange(sinceText_, untilText_, utc_, range);
    if (!timeError.empty()) return usageError(err, timeError);
    since_ = range.since;
    until_ = range.until;
    return checkDeviceOption(device_, err);
}

int ExportCommand::run(Context& context) {
    Database& db = context.book.db();
    const ReadTransaction snapshot(db);
    std::vector<Logger> loggers = loggersToExport(db, device_);
    if (!device_.empty() && loggers.empty()) {
        std::fprintf(context.err, "kvbook: the book holds no logger %s\n", device_.c_str());
        return 1;
    }

    records::LocalClock clock(utc_);
    // One stream per logger: the stream merges its inputs in time order, and trips never mix
    // two loggers.
    std::vector<std::unique_ptr<records::RecordStream>> streams;
    std::vector<records::InputFile> inputs;
    std::vector<records::Trip> found;
    bool ok = true;
    for (const Logger& logger : loggers) {
        const Window window = windowOf(db, logger.id, since_, until_, gap_);
        auto stream = std::make_unique<records::RecordStream>(context.timeLimit, kStreamBudget);
        const records::InputSummary summary =
            window.empty ? stream->add(records::memorySource({}))
                         : stream->add(std::make_unique<BookSource>(db, logger.id, window.first,
                                                                    window.last));
        records::InputFile input;
        input.path = logger.device;
        input.bytes = summary.bytes;
        input.records = summary.records;
        input.point_records = summary.pointRecords;
        input.unusable = summary.unusable;
        input.readable = summary.error.empty();
        input.error = summary.error;
        if (!input.readable) {
            std::fprintf(context.err, "kvbook: cannot read the records of logger %s: %s\n",
                         logger.device.c_str(), summary.error.c_str());
            ok = false;
        }
        // A trip's sources: the logger it was recorded by (the downloads that brought its
        // records in are not followed record by record).
        std::vector<records::Trip> own = records::splitTrips(*stream, gap_, {logger.device});
        if (window.startsInsideTrip && !own.empty()) own.erase(own.begin());
        numberFlightsOfDay(db, logger.id, window, gap_, context.timeLimit, own);
        for (records::Trip& trip : own) {
            trip.stream = streams.size();
            found.push_back(std::move(trip));
        }
        inputs.push_back(std::move(input));
        streams.push_back(std::move(stream));
    }
    // The trips of all loggers numbered together, by start (a tie in the loggers' order).
    std::stable_sort(found.begin(), found.end(),
                     [](const records::Trip& a, const records::Trip& b) {
                         return a.figures.start_epoch < b.figures.start_epoch;
                     });
    records::filterAndNumber(found, since_, until_);
    exports::assignStems(found, clock);

    const bool anyRead = std::any_of(inputs.begin(), inputs.end(),
                                     [](const records::InputFile& i) { return i.records != 0; });
    exports::HtmlSink report(outDir_, utc_, "kvbook");
    if (!dryRun_ && anyRead) {
        if (exports::makeOutDir(outDir_, "kvbook", context.err)) {
            // Temporaries of an earlier export that was killed while writing here.
            platform::removeStaleTemporaries(outDir_);
            exports::ExportSettings settings{outDir_, formats_, {}, {}, {}, "kvbook"};
            settings.fileMode = kPrivateMode;
            std::vector<records::RecordStream*> streamList;
            for (std::size_t k = 0; k < loggers.size(); ++k) {
                exports::ExportDetails details = loggers[k].details;
                details.pilot = pilot_;
                details.program = "kvbook";
                details.gliderType = gliderType_;
                if (!gliderId_.empty()) details.gliderId = gliderId_;
                settings.streamDetails.push_back(std::move(details));
                streamList.push_back(streams[k].get());
            }
            if (html_) settings.sinks.push_back(&report);
            if (!exports::writeExports(found, streamList, inputs, settings, clock, context.err))
                ok = false;
        } else {
            ok = false;
        }
    }
    if (json_) {
        const auto reportPath = report.written() ? std::optional(report.path()) : std::nullopt;
        if (!exports::printJson(context.out, inputs, found, clock, reportPath)) ok = false;
    } else if (!quiet_) {
        exports::printTable(context.out, inputs, found, clock);
        if (report.written())
            std::fprintf(context.out, "\nReport of all trips: %s\n", report.path().c_str());
    }
    // Standard output is checked by every command's common run.
    return ok ? 0 : 1;
}

} // namespace book
