// SPDX-License-Identifier: GPL-2.0-or-later
// Writes every trip's files through temporary names, and feeds the collecting formats.
#include "exports/exports.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "exports/csv.h"
#include "exports/fit.h"
#include "exports/geojson.h"
#include "exports/gpx.h"
#include "exports/igc.h"
#include "exports/kml.h"
#include "exports/sidebyside.h"
#include "exports/trippoints.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/safefile.h"
#include "records/time.h"

namespace exports {

namespace {

// One buffer serves every file written one at a time through writeFile, since each TextBuffer over
// it is made anew for each file. The stream under it is unbuffered (see writeFileSafely), so this
// is the only buffer between a writer and its file.
constexpr std::size_t kOutputBufferSize = 128 * 1024;

// Any Format value outside these cases falls through to writeGpx.
TripWriter writerOf(Format format) {
    switch (format) {
    case Format::Gpx:
        return writeGpx;
    case Format::GeoJson:
        return writeGeoJson;
    case Format::Kml:
        return writeKml;
    case Format::Csv:
        return writeCsv;
    case Format::Igc:
        return writeIgc;
    case Format::Fit:
        return writeFit;
    }
    return writeGpx;
}

// What one run of the exports shares: the streams, the output buffer, settings and the failure.
struct Exporter {
    // References held for one call of writeExports, which makes the Exporter and drops it before
    // returning.
    const std::vector<records::RecordStream*>& streams;
    const std::vector<records::InputFile>& inputs;
    const ExportSettings& settings;
    records::LocalClock& clock;
    std::FILE* err;
    // Not zero-filled: the text buffer writes every byte before it hands it on.
    std::unique_ptr<char[]> output = std::make_unique_for_overwrite<char[]>(kOutputBufferSize);
    // Starts true and is only ever cleared, by fail, changed or a sink that fails; writeExports
    // returns it.
    bool ok = true;
    // Made from `streams`, which is declared first, so it is set before this member initialiser
    // runs.
    std::vector<std::size_t> firstInput = firstInputs(streams); // of each stream in `inputs`
    // The files written and not yet put in place, each with its trip, format name and path.
    platform::SafeFileBatch batch{};
    struct Pending {
        // Index into the `trips` vector as it stands before writeExports drops the trips that
        // changed.
        std::size_t trip;
        const char* format;
        std::string path;
    };
    std::vector<Pending> pending{};

    // Running totals of each stream's input count: streams of 2 and 3 inputs give {0, 2}.
    static std::vector<std::size_t> firstInputs(const std::vector<records::RecordStream*>& all) {
        std::vector<std::size_t> first;
        std::size_t next = 0;
        for (const records::RecordStream* stream : all) {
            first.push_back(next);
            next += stream->inputCount();
        }
        return first;
    }

    // `trip.stream` indexes `streams` without a check.
    records::RecordStream& streamOf(const records::Trip& trip) { return *streams[trip.stream]; }

    // A stream past the end of streamDetails, or every stream when that list is empty, uses
    // settings.details.
    const ExportDetails& detailsOf(const records::Trip& trip) const {
        return trip.stream < settings.streamDetails.size() ? settings.streamDetails[trip.stream]
                                                           : settings.details;
    }

    // An error number of 0 is reported as EIO, so the line always carries a reason.
    void fail(const std::string& path, int error) {
        std::fprintf(err, "%s: cannot write %s: %s\n", settings.program.c_str(), path.c_str(),
                     platform::errorText(error != 0 ? error : EIO).c_str());
        ok = false;
    }

    void changed(const records::Trip& trip) {
        const records::RecordStream& stream = streamOf(trip);
        // Only this stream's inputs: with firstInput {0, 2}, stream 1 of 3 inputs gets
        // inputs[2..5), the numbering that changedInputMessage expects.
        const std::span<const records::InputFile> own =
            std::span(inputs).subspan(firstInput[trip.stream], stream.inputCount());
        std::fprintf(err, "%s: %s\n", settings.program.c_str(),
                     changedInputMessage(trip, stream, own).c_str());
        ok = false;
    }

    // Puts the files of the batch in place; each trip names those that are.
    void commitBatch(std::vector<records::Trip>& trips) {
        // results[k] belongs to pending[k] because of the batch invariant. Trip indices are still
        // valid because every commit happens before writeExports compacts `trips`.
        const std::vector<int> results = batch.commitAll();
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if (results[k] != 0) {
                fail(pending[k].path, results[k]);
            } else {
                trips[pending[k].trip].files.emplace_back(pending[k].format, pending[k].path);
            }
        }
        pending.clear();
    }

    // One file of trip `index`, left in the batch. False when the trip's records changed since
    // they were read.
    bool writeFile(records::Trip& trip, std::size_t index, Format format) {
        const std::string name = trip.stem + "." + formatName(format);
        const std::string path = joinPath(settings.outDir, name);
        StreamTripPoints points(streamOf(trip), trip);
        const TripExport job{trip, points, clock, detailsOf(trip)};
        platform::SafeFile& file = batch.add();
        // Runs inside writeFileSafely before it returns, so the captured references stay valid.
        const FileFiller fill = [&](std::FILE* stream, int& error) {
            records::TextBuffer text({output.get(), kOutputBufferSize});
            text.attach(stream);
            // Starts the file's writeback every WRITEBACK_INTERVAL bytes, so that data goes to
            // disk while the rest is still being written.
            text.everyWritten(WRITEBACK_INTERVAL, [&file] { (void)file.startWriteback(); });
            const WriteOutcome outcome = writerOf(format)(job, text, err);
            text.flush();
            // A failed buffer that gives error number 0 is reported as EIO, so that
            // writeFileSafely sees a failure.
            error = text.ok() ? 0 : (text.error() != 0 ? text.error() : EIO);
            return outcome;
        };
        int error = 0;
        const WriteOutcome outcome =
            writeFileSafely(file, settings.outDir, name, fill, error, settings.fileMode);
        // The file just added is left in the batch; writeTrip removes it together with the trip's
        // other files.
        if (outcome == WriteOutcome::RecordsChanged) return false;
        if (error != 0) {
            fail(path, error);
        } else if (outcome == WriteOutcome::Written) {
            pending.push_back({index, formatName(format), path});
            return true;
        }
        // Reached on an error or on an outcome such as NothingToWrite. The file is already
        // discarded, so it is taken out of the batch to keep the batch and `pending` aligned.
        batch.discardFrom(batch.size() - 1);
        return true;
    }

    bool sideBySide(const records::Trip& trip) const {
        return writtenSideBySide(settings.formats) && trip.figures.points <= SIDE_BY_SIDE_POINTS;
    }

    // writeTrip's files formatted side by side, with what writeFile does before and after.
    bool writeTripSideBySide(std::vector<records::Trip>& trips, std::size_t index) {
        records::Trip& trip = trips[index];
        MemoryTripPoints points;
        StreamTripPoints stream(streamOf(trip), trip);
        // Uses the records held from the first reading when the trip's range lies inside `held`.
        // Otherwise it reads them again, and a count other than figures.points means they changed.
        if (trip.heldFirst < trip.heldEnd && trip.heldEnd <= settings.held.size()) {
            points.hold(settings.held.subspan(trip.heldFirst, trip.heldEnd - trip.heldFirst));
        } else if (!points.load(stream, static_cast<std::size_t>(trip.figures.points))) {
            changed(trip);
            return false;
        }
        const std::size_t mark = batch.size();
        std::vector<FileJob> jobs;
        std::vector<std::string> paths;
        for (const Format format : settings.formats) {
            paths.push_back(joinPath(settings.outDir, trip.stem + "." + formatName(format)));
            FileJob job{writerOf(format), &batch.add()};
            // Cleared so that a failed open that leaves errno unset is reported as EIO and not as
            // an older error.
            errno = 0;
            job.stream = job.file->open(paths.back(), settings.fileMode);
            if (job.stream == nullptr) job.error = errno != 0 ? errno : EIO;
            jobs.push_back(job);
        }
        writeSideBySide(jobs, trip, points, clock, detailsOf(trip), err);
        // The messages and the batch in the order of the formats, as when written in turn.
        std::vector<std::size_t> dropped;
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            if (jobs[k].error != 0) {
                fail(paths[k], jobs[k].error);
            } else if (jobs[k].outcome == WriteOutcome::Written) {
                pending.push_back({index, formatName(settings.formats[k]), paths[k]});
                continue;
            }
            dropped.push_back(mark + k);
        }
        for (auto k = dropped.rbegin(); k != dropped.rend(); ++k)
            batch.discardAt(*k);
        return true;
    }

    // Every file of trip `index` of `trips`, into the batch; the batch is put in place first when
    // the trip's files would overfill it, so that a trip's files are put in place together. False,
    // with none of its files put in place, when its records changed.
    bool writeTrip(std::vector<records::Trip>& trips, std::size_t index) {
        // Checked before any of the trip's files are added, so a commit never splits one trip's
        // files.
        if (batch.size() + settings.formats.size() > platform::SafeFileBatch::kMaxFiles)
            commitBatch(trips);
        if (sideBySide(trips[index])) return writeTripSideBySide(trips, index);
        const std::size_t mark = batch.size();
        const std::size_t pendingMark = pending.size();
        for (const Format format : settings.formats) {
            if (writeFile(trips[index], index, format)) continue;
            changed(trips[index]);
            // Rolls back both the batch and `pending` to where this trip began, so none of its
            // files written so far is committed.
            batch.discardFrom(mark);
            pending.resize(pendingMark);
            return false;
        }
        return true;
    }

    // Feeds every sink every trip. False when a trip's records could not be read again.
    bool feedSinks(const std::vector<TripSink*>& sinks, const std::vector<records::Trip>& trips) {
        for (const records::Trip& trip : trips) {
            // Every sink gets beginTrip and endTrip even when the reading fails. After a failure,
            // finish is not called, because writeExports returns at once.
            for (TripSink* sink : sinks)
                sink->beginTrip(trip);
            StreamTripPoints points(streamOf(trip), trip);
            const bool same =
                points.forEach([&sinks](std::uint32_t time, const records::KVdata& p) {
                    for (TripSink* sink : sinks)
                        sink->point(time, p);
                });
            for (TripSink* sink : sinks)
                sink->endTrip();
            if (!same) {
                changed(trip);
                return false;
            }
        }
        return true;
    }
};

} // namespace

// Only formats that write no message to `err` qualify, so the messages cannot interleave: {Gpx,
// Csv} gives true, {Gpx} gives false and {Gpx, Fit} gives false.
bool writtenSideBySide(const std::vector<Format>& formats) {
    // Two formats or more that print nothing.
    const auto silent = [](Format format) {
        return format == Format::Gpx || format == Format::GeoJson || format == Format::Kml ||
               format == Format::Csv;
    };
    return formats.size() > 1 && std::all_of(formats.begin(), formats.end(), silent);
}

void assignStems(std::vector<records::Trip>& trips, records::LocalClock& clock) {
    std::unordered_map<std::string, unsigned> seen;
    for (records::Trip& trip : trips) {
        const std::string stem = records::fileStem(trip.figures.start_epoch, clock);
        // Counts are kept per stem, so the first trip at a given start keeps the bare stem and the
        // second and third get "-2" and "-3".
        const unsigned count = ++seen[stem];
        trip.stem = count == 1 ? stem : stem + "-" + std::to_string(count);
    }
}

bool makeOutDir(const std::string& dir, const char* program, std::FILE* err) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // An existing path gives no error, so the directory check also catches a path that is a file.
    // When no error code is set, ENOTDIR is the reason given.
    if (!error && platform::isDirectory(dir.c_str())) return true;
    const std::string reason = error ? error.message() : platform::errorText(ENOTDIR);
    std::fprintf(err, "%s: cannot make the folder %s: %s\n", program, dir.c_str(), reason.c_str());
    return false;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives the bare name, and a trailing separator is not doubled: "out/" and
    // "a.gpx" give "out/a.gpx".
    if (folder.empty()) return name;
    const char last = folder.back();
    if (last == '/' || last == platform::kDirSeparator) return folder + name;
    return folder + platform::kDirSeparator + name;
}

WriteOutcome writeFileSafely(const std::string& folder, const std::string& name,
                             const FileFiller& fill, int& error, unsigned mode) {
    platform::SafeFile file;
    const WriteOutcome outcome = writeFileSafely(file, folder, name, fill, error, mode);
    // Commits only a complete file; any earlier error is left as it is.
    if (outcome == WriteOutcome::Written && error == 0) error = file.commit();
    return outcome;
}

WriteOutcome writeFileSafely(platform::SafeFile& file, const std::string& folder,
                             const std::string& name, const FileFiller& fill, int& error,
                             unsigned mode) {
    errno = 0;
    std::FILE* stream = file.open(joinPath(folder, name), mode);
    if (stream == nullptr) {
        // A file that cannot be opened is reported as Written with `error` set, so callers test
        // `error` before treating Written as success.
        error = errno != 0 ? errno : EIO;
        return WriteOutcome::Written;
    }
    // The writers hand over large blocks: no second buffer.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    error = 0;
    const WriteOutcome outcome = fill(stream, error);
    if (outcome != WriteOutcome::Written || error != 0) {
        file.discard();
        // A non-Written outcome clears `error`, so the caller acts on the outcome alone:
        // NothingToWrite leaves error 0.
        if (outcome != WriteOutcome::Written) error = 0;
        return outcome;
    }
    error = file.startWriteback();
    if (error != 0) file.discard();
    return outcome;
}

std::string changedInputMessage(const records::Trip& trip, const records::RecordStream& stream,
                                std::span<const records::InputFile> inputs) {
    // `input` is numbered within this stream, as `inputs` is. When no source reports a reason, the
    // blame falls on the input whose reading failed, or else on the trip's first source.
    for (const std::size_t input : trip.sources) {
        const std::string reason = stream.source(input).changed();
        if (!reason.empty()) return "cannot read " + inputs[input].path + " again: " + reason;
    }
    const std::size_t blamed = stream.failedInput().value_or(trip.sources.front());
    return "cannot read " + inputs[blamed].path + " again: it changed since it was read";
}

bool writeExports(std::vector<records::Trip>& trips, records::RecordStream& stream,
                  const std::vector<records::InputFile>& inputs, const ExportSettings& settings,
                  records::LocalClock& clock, std::FILE* err) {
    // Wraps the single stream so that each trip's `stream` index 0 selects it.
    return writeExports(trips, std::vector<records::RecordStream*>{&stream}, inputs, settings,
                        clock, err);
}

bool writeExports(std::vector<records::Trip>& trips,
                  const std::vector<records::RecordStream*>& streams,
                  const std::vector<records::InputFile>& inputs, const ExportSettings& settings,
                  records::LocalClock& clock, std::FILE* err) {
    Exporter exporter{streams, inputs, settings, clock, err};
    // All trips are written and committed before any is dropped, so the trip indices kept in
    // `pending` stay valid.
    std::vector<bool> keep(trips.size());
    for (std::size_t k = 0; k < trips.size(); ++k)
        keep[k] = exporter.writeTrip(trips, k);
    exporter.commitBatch(trips);
    std::size_t kept = 0;
    // A stable compaction: the kept trips keep their order, for example keep {1,0,1} moves trip 2
    // into slot 1.
    for (std::size_t k = 0; k < trips.size(); ++k) {
        if (keep[k] && kept != k) trips[kept] = std::move(trips[k]);
        if (keep[k]) ++kept;
    }
    trips.resize(kept);
    // The collecting formats come second, so that they can name every file written for every trip.
    std::vector<TripSink*> sinks;
    for (TripSink* sink : settings.sinks) {
        // A sink whose begin fails is left out and marks the run failed, while the others are
        // still fed.
        if (sink->begin(trips, err))
            sinks.push_back(sink);
        else
            exporter.ok = false;
    }
    if (sinks.empty()) return exporter.ok;
    // A trip that changed abandons every sink: finish is not called.
    if (!exporter.feedSinks(sinks, trips)) return false;
    for (TripSink* sink : sinks) {
        if (!sink->finish(err)) exporter.ok = false;
    }
    return exporter.ok;
}

} // namespace exports
