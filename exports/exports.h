// SPDX-License-Identifier: GPL-2.0-or-later
// The exports of all trips: one file per trip and format, each written under a temporary name and
// renamed into place when complete, and the formats that collect every trip into one output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "exports/format.h"
#include "exports/writer.h"
#include "platform/safefile.h"
#include "records/record.h"
#include "records/stream.h"
#include "records/time.h"
#include "records/trip.h"

namespace exports {

// A format that collects all trips into one output (the HTML report is one). writeExports feeds
// it once every trip's own files are written: begin with the trips it is handed (their figures,
// `stem` and the `files` written for each), then per trip beginTrip with that very trip, point for
// every point record of the trip in time order, endTrip; and finish once after the last trip.
class TripSink {
  public:
    virtual ~TripSink() = default;
    // Starts the output. Returns false when it cannot be made, after reporting why on `err`; the
    // sink is then fed nothing more.
    virtual bool begin(const std::vector<records::Trip>& trips, std::FILE* err) = 0;
    // `trip` is one of those handed to begin.
    virtual void beginTrip(const records::Trip& trip) = 0;
    virtual void point(std::uint32_t epoch, const records::KVdata& record) = 0;
    virtual void endTrip() = 0;
    // Completes the output. Returns false when it could not be written, after reporting why on
    // `err`. Not called when a trip's records could not be read again: the output is then
    // abandoned and leaves nothing behind.
    virtual bool finish(std::FILE* err) = 0;
};

// Names each trip's files after its start shown by `clock`, "YYYY-MM-DD_HH-MM-SS"; a later trip of
// the same name gets "-2", "-3", ... (trips in their final order).
void assignStems(std::vector<records::Trip>& trips, records::LocalClock& clock);

// Makes the export folder `dir` and its parents. Returns false after one line on `err`, started by
// `program`, saying why it cannot be made.
bool makeOutDir(const std::string& dir, const char* program, std::FILE* err);

// `folder`, the directory separator and `name`.
std::string joinPath(const std::string& folder, const std::string& name);

// Writes file `name` of `folder` safely: `fill` writes the whole contents into the open stream
// (without closing it) and says how that went, setting `error` when a write failed. Only a
// complete file is renamed into place; otherwise nothing is left under the temporary name and an
// older file of that name stays. Returns `fill`'s outcome, with `error` set to the system's error
// number when Written could not be completed (0 when it was).
using FileFiller = std::function<WriteOutcome(std::FILE* file, int& error)>;
WriteOutcome writeFileSafely(const std::string& folder, const std::string& name,
                             const FileFiller& fill, int& error, unsigned mode = 0666);
// The same into `file`, which is left written and its writeback started but not committed
// (platform::SafeFileBatch commits it); discarded when it is not Written.
WriteOutcome writeFileSafely(platform::SafeFile& file, const std::string& folder,
                             const std::string& name, const FileFiller& fill, int& error,
                             unsigned mode = 0666);

struct ExportSettings {
    std::string outDir;
    std::vector<Format> formats;
    std::vector<TripSink*> sinks;
    ExportDetails details; // for the formats that carry what is known of the logger
    // Where trips of several streams are written: the details of each stream's trips (by
    // Trip::stream); `details` for a stream beyond the list.
    std::vector<ExportDetails> streamDetails = {};
    std::string program = "kvtrips"; // names the program at the start of each error line
    unsigned fileMode = 0666;        // of the files made (0600: for their owner only)
    // The records that records::splitTrips held, where a trip notes its own (Trip::heldFirst):
    // those trips are not read again.
    std::span<const records::HeldPoint> held = {};
};

// True when a trip's files in `formats` are written side by side (by several threads from its
// records in memory), for the trips of at most SIDE_BY_SIDE_POINTS point records: worth holding
// the records of the first reading for.
bool writtenSideBySide(const std::vector<Format>& formats);

// Writes the files of every trip in `formats` into `outDir` (which must exist), reading each trip
// again from `stream`, and records them in each trip's `files`; then feeds the sinks every trip
// that was written. A trip whose records are no longer those of the first reading (an input
// changed or disappeared) gets one line on `err` naming the input, its files of this run are
// removed, and it leaves `trips`: what remains is exactly what was written. Each other failure (a
// file that cannot be created, written or renamed) is one line on `err` naming the file and the
// reason; the other files are still written. Returns false when anything failed.
bool writeExports(std::vector<records::Trip>& trips, records::RecordStream& stream,
                  const std::vector<records::InputFile>& inputs, const ExportSettings& settings,
                  records::LocalClock& clock, std::FILE* err);

// The same for trips of several streams, each read again from `streams[trip.stream]`, in their
// order in `trips` (by start, numbered together). `inputs` holds the inputs of every stream, one
// stream's after the other's in the order of `streams`.
bool writeExports(std::vector<records::Trip>& trips,
                  const std::vector<records::RecordStream*>& streams,
                  const std::vector<records::InputFile>& inputs, const ExportSettings& settings,
                  records::LocalClock& clock, std::FILE* err);

// The reason the records of `trip` could not be read again, with the input to blame: the first
// of its inputs that changed since it was read (or the one whose reading failed). `inputs` are
// those of `stream`.
std::string changedInputMessage(const records::Trip& trip, const records::RecordStream& stream,
                                std::span<const records::InputFile> inputs);

} // namespace exports
