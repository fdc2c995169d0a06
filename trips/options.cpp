// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the kvtrips command line with CLI11: options, formats, gap, WHEN times, help and version.
#include "trips/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <tuple>

#include "exports/format.h"
#include "records/split.h"
#include "records/time.h"

#ifndef KV_VERSION
#error "KV_VERSION must name the project's version"
#endif

namespace trips {

namespace {

// Every usage error is one line on `err` with the hint to --help, and status 2 is returned for the
// caller to put in CommandLine.
int usageError(std::FILE* err, const std::string& message) {
    std::fprintf(err, "kvtrips: %s (see kvtrips --help)\n", message.c_str());
    return 2;
}

} // namespace

// Checks run in a fixed order: CLI11's parse, then gap, formats, sport and the WHEN range. The
// first failure returns with no options and status 2, so later checks never run. Help and version
// write on `out` and return an empty CommandLine, meaning no options and status 0.
CommandLine parseCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err) {
    Options options;
    // Defaults are kept as text so that they pass through the same checks below as values the user
    // gives.
    std::string formats = "gpx,html";
    std::string gap = "600";
    std::string since;
    std::string until;
    std::string sport = "generic";
    std::vector<std::string> inputs;
    CLI::App app{"kvtrips: the trips in raw.dat files of the Korvane plus logger as GPX, GeoJSON, "
                 "KML, CSV, IGC and FIT files and an HTML report, with trip figures",
                 "kvtrips"};
    app.set_version_flag("--version", std::string("kvtrips ") + KV_VERSION);
    app.add_option("FILE", inputs, "raw.dat images (default ./raw.dat)");
    app.add_option("-o,--out", options.outDir, "folder for the exports, made when missing")
        ->capture_default_str();
    app.add_option("-f,--format", formats,
                   "comma-separated, any of: gpx, geojson, kml, csv, igc, fit, html")
        ->capture_default_str();
    // Read as text and then in decimal: CLI11 would take "010" as octal and "0x10" as hex.
    app.add_option("--gap", gap,
                   "a trip ends where the next point record is more than SECONDS later")
        ->type_name("SECONDS")
        ->capture_default_str();
    app.add_option("--since", since, "keep the trips that start at or after WHEN")
        ->type_name("WHEN");
    app.add_option("--until", until, "keep the trips that start before WHEN")->type_name("WHEN");
    app.add_flag("--utc", options.utc, "show times and name files in UTC (default: local time)");
    app.add_flag("--json", options.json, "print the summary as JSON instead of the table");
    app.add_flag("-n,--dry-run", options.dryRun,
                 "print the summary, write no file, make no folder");
    app.add_flag("-q,--quiet", options.quiet, "print nothing but errors (and the JSON when asked)");
    app.add_option("--pilot", options.pilot, "the pilot named in IGC files")->type_name("TEXT");
    app.add_option("--glider-type", options.gliderType, "the aircraft type named in IGC files")
        ->type_name("TEXT");
    app.add_option("--glider-id", options.gliderId, "the aircraft registration in IGC files")
        ->type_name("TEXT");
    app.add_option("--sport", sport, "the sport FIT files name: flying, driving or generic")
        ->type_name("SPORT")
        ->capture_default_str();
    app.footer("WHEN: YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS in the time zone in use\n"
               "(the earlier of a repeated hour), or any of these followed by Z or +HH:MM.\n"
               "Exit status: 0 all read and written, 1 an input or export failed, 2 usage error.");
    // The version text is built from KV_VERSION, which the #error above requires when compiling.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), out);
        return {};
    } catch (const CLI::CallForVersion& version) {
        std::fprintf(out, "%s\n", version.what());
        return {};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, usageError(err, e.what())};
    }
    // The gap is read from text in decimal, as the comment above the option says, so "010" is ten
    // seconds; the error message names the accepted range.
    const auto gapSeconds = records::parseGap(gap);
    if (!gapSeconds)
        return {std::nullopt, usageError(err, "--gap needs a whole number of seconds "
                                              "from 1 to 4294967295, not: " +
                                                  gap)};
    options.gap = *gapSeconds;
    // parseFormats also sets options.html. One unknown name rejects the whole list.
    const auto formatList = exports::parseFormats(formats, options.html);
    if (!formatList) return {std::nullopt, usageError(err, "unknown format in: " + formats)};
    options.formats = *formatList;
    const std::optional<exports::Sport> sportName = exports::parseSport(sport);
    if (!sportName)
        return {std::nullopt,
                usageError(err, "--sport needs flying, driving or generic, not: " + sport)};
    options.sport = *sportName;
    // app.count tells an option that was not given from one given as empty text. An empty --since
    // therefore still reaches readTimeRange, as an empty string and not as nullopt.
    auto given = [&app](const char* name, const std::string& text) {
        return app.count(name) == 0 ? std::nullopt : std::optional<std::string>(text);
    };
    records::TimeRange range;
    // Both bounds are read together, after options.utc is known, because the zone decides how a
    // time without an offset is read. A non-empty returned text is the error. --since keeps starts
    // at or after its time and --until keeps starts before its time.
    const std::string timeError = records::readTimeRange(
        given("--since", since), given("--until", until), options.utc, range);
    if (!timeError.empty()) return {std::nullopt, usageError(err, timeError)};
    options.since = range.since;
    options.until = range.until;
    // FILE arguments replace the default raw.dat only when at least one is given.
    if (!inputs.empty()) options.inputs = inputs;
    return {options, 0};
}

} // namespace trips
