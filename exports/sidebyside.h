// SPDX-License-Identifier: GPL-2.0-or-later
// A trip's files written side by side: its records read once into memory, each format formatted
// on a thread of its own, so that a run that asks for two formats takes about as long as the
// larger one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <vector>

#include "exports/trippoints.h"
#include "exports/writer.h"
#include "platform/safefile.h"

namespace exports {

// At most this many point records are held in memory for one trip (about 36 bytes each); a
// longer trip is read again from its inputs by each format in turn, as memory stays bounded
// by the stream's buffers then.
inline constexpr std::size_t SIDE_BY_SIDE_POINTS = 262144;

// The point records of a trip read once and handed out from memory, to any number of threads.
class MemoryTripPoints : public TripPoints {
  public:
    // Reads every record of `source`, `count` of them as far as is known (the room taken at
    // once); false when they could not all be read again.
    bool load(StreamTripPoints& source, std::size_t count);
    // Hands out `points`, held by the caller (records::splitTrips held them), instead.
    void hold(std::span<const HeldPoint> points) { view_ = points; }
    bool forEach(const Visitor& visit) override;
    // The same records, for readers on several threads at once (forEach is not called then).
    bool forEachConst(const Visitor& visit) const;
    std::span<const HeldPoint> held() const override { return view_; }

  private:
    std::vector<HeldPoint> points_;
    std::span<const HeldPoint> view_;
};

// One file of the trip: its writer and its temporary, opened by the caller (`stream` null with
// `error` set when it could not be). Filled in: the outcome and the error of the writing.
struct FileJob {
    TripWriter writer = nullptr;
    platform::SafeFile* file = nullptr;
    std::FILE* stream = nullptr;
    int error = 0;
    WriteOutcome outcome = WriteOutcome::Written;
};

// Writes every job's file from `points`, the first on this thread and each other on a thread of
// its own (on this one too when no thread can be started), each with its own copy of `clock` and
// its own buffer, and starts the writeback of each file written whole. The writers must be
// those that print nothing (their messages would interleave): GPX, GeoJSON, KML and CSV.
void writeSideBySide(std::vector<FileJob>& jobs, const records::Trip& trip,
                     const MemoryTripPoints& points, const records::LocalClock& clock,
                     const ExportDetails& details, std::FILE* err);

} // namespace exports
