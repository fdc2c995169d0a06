// SPDX-License-Identifier: GPL-2.0-or-later
// The kvtrips run: reads every input once into one record stream, splits it into trips, writes the
// exports and the summary.
#include "trips/run.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "exports/exports.h"
#include "exports/html_sink.h"
#include "exports/sidebyside.h"
#include "exports/summary.h"
#include "platform/platform.h"
#include "platform/safefile.h"
#include "records/record.h"
#include "records/source.h"
#include "records/split.h"
#include "records/stream.h"
#include "trips/options.h"

namespace trips {

namespace {

void warnAbout(const records::InputFile& input, std::FILE* err) {
    if (input.trailing != 0)
        std::fprintf(err,
                     "kvtrips: warning: %s ends with %" PRIu64
                     " bytes that are less than a record; they are skipped\n",
                     input.path.c_str(), input.trailing);
    if (input.point_records == 0)
        std::fprintf(err, "kvtrips: warning: %s holds no point record\n", input.path.c_str());
    else if (input.unusable != 0)
        std::fprintf(err,
                     "kvtrips: warning: %" PRIu64 " of the %" PRIu64
                     " point records of %s have no usable position; they are left out of "
                     "distances, maps and tracks\n",
                     input.unusable, input.point_records, input.path.c_str());
}

// The first pass: every input added to `stream` in command-line order (an input that cannot be
// read as an empty one, so that input numbers stay those of the command line). Returns false
// when an input could not be read.
bool readInputs(const Options& options, records::RecordStream& stream,
                std::vector<records::InputFile>& inputs, std::FILE* err) {
    bool ok = true;
    for (const std::string& path : options.inputs) {
        records::InputFile input;
        input.path = path;
        std::string error;
        std::unique_ptr<records::RecordSource> source = records::openSource(path, error);
        if (source) {
            const records::InputSummary summary = stream.add(std::move(source));
            input.bytes = summary.bytes;
            input.records = summary.records;
            input.point_records = summary.pointRecords;
            input.unusable = summary.unusable;
            input.trailing = summary.trailing;
            error = summary.error;
        } else {
            stream.add(records::memorySource({}));
        }
        input.readable = error.empty();
        input.error = error;
        if (!error.empty()) {
            std::fprintf(err, "kvtrips: cannot read %s: %s\n", path.c_str(), error.c_str());
            ok = false;
        } else if (!options.quiet) {
            warnAbout(input, err);
        }
        inputs.push_back(std::move(input));
    }
    return ok;
}

// Drops the trips that took records from an input that changed or disappeared since it was read,
// naming each such input once. Returns false when there was one.
bool dropChangedInputs(std::vector<records::Trip>& trips, const records::RecordStream& stream,
                       std::vector<records::InputFile>& inputs, std::FILE* err) {
    std::vector<bool> changed(inputs.size(), false);
    bool ok = true;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (!inputs[k].readable) continue;
        const std::string reason = stream.source(k).changed();
        if (reason.empty()) continue;
        std::fprintf(err, "kvtrips: cannot read %s again: %s\n", inputs[k].path.c_str(),
                     reason.c_str());
        inputs[k].readable = false;
        inputs[k].error = reason;
        changed[k] = true;
        ok = false;
    }
    std::erase_if(trips, [&changed](const records::Trip& trip) {
        return std::any_of(trip.sources.begin(), trip.sources.end(),
                           [&changed](std::size_t input) { return changed[input]; });
    });
    return ok;
}

// The records to hold during the split: those of trips written side by side, when all of them
// fit its memory (the trips are not read again then). Null when none are held.
std::vector<records::HeldPoint>* holdFor(const Options& options,
                                         const std::vector<records::InputFile>& inputs,
                                         std::vector<records::HeldPoint>& held) {
    if (options.dryRun || !exports::writtenSideBySide(options.formats)) return nullptr;
    std::uint64_t points = 0;
    for (const records::InputFile& input : inputs)
        points += input.point_records;
    if (points > exports::SIDE_BY_SIDE_POINTS) return nullptr;
    held.reserve(static_cast<std::size_t>(points));
    return &held;
}

} // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const CommandLine commandLine = parseCommandLine(argc, argv, out, err);
    if (!commandLine.options) return commandLine.status;
    const Options& options = *commandLine.options;

    const std::uint32_t timeLimit = records::pointTimeLimit(platform::currentTime());
    records::LocalClock clock(options.utc);
    records::RecordStream stream(timeLimit);
    std::vector<records::InputFile> inputs;
    bool ok = readInputs(options, stream, inputs, err);
    std::vector<std::string> names;
    for (const records::InputFile& input : inputs)
        names.push_back(input.path);
    std::vector<records::HeldPoint> held;
    std::vector<records::Trip> trips =
        records::splitTrips(stream, options.gap, names, holdFor(options, inputs, held));
    // The logger behind the inputs is not known: the flights of the day count over the whole run.
    records::numberFlightsOfDay(trips);
    // With nothing read there is nothing to write: no folder, no empty report.
    const bool anyRead = std::any_of(inputs.begin(), inputs.end(), [](const records::InputFile& i) {
        return i.readable || i.records != 0;
    });
    const bool writing = !options.dryRun && anyRead;
    if (writing && !dropChangedInputs(trips, stream, inputs, err)) ok = false;
    records::filterAndNumber(trips, options.since, options.until);
    exports::assignStems(trips, clock);

    exports::HtmlSink report(options.outDir, options.utc);
    if (writing) {
        if (exports::makeOutDir(options.outDir, "kvtrips", err)) {
            // Temporaries of an earlier kvtrips that was killed while writing here.
            platform::removeStaleTemporaries(options.outDir);
            exports::ExportSettings settings{options.outDir, options.formats, {}, {}};
            settings.details.pilot = options.pilot;
            settings.details.gliderType = options.gliderType;
            settings.details.gliderId = options.gliderId;
            settings.details.sport = options.sport;
            if (options.html) settings.sinks.push_back(&report);
            settings.held = held;
            if (!exports::writeExports(trips, stream, inputs, settings, clock, err)) ok = false;
        } else {
            ok = false;
        }
    }
    if (options.json) {
        const auto reportPath = report.written() ? std::optional(report.path()) : std::nullopt;
        if (!exports::printJson(out, inputs, trips, clock, reportPath)) ok = false;
    } else if (!options.quiet) {
        exports::printTable(out, inputs, trips, clock);
        if (report.written())
            std::fprintf(out, "\nReport of all trips: %s\n", report.path().c_str());
    }
    // Standard output that could not be written (a full disk, a closed pipe) fails the run too.
    return platform::finishOutput(out, err, "kvtrips", ok ? 0 : 1);
}

} // namespace trips
