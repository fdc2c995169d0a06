// SPDX-License-Identifier: GPL-2.0-or-later
// A trip as kvtrips carries it from the first reading to the exports: where the record stream
// reaches it, its figures, the inputs it was found in, its number, and the files written for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records/figures.h"
#include "records/record.h"
#include "records/stream.h"

namespace records {

// One input as read by the first pass.
struct InputFile {
    std::string path;
    std::uint64_t bytes = 0;         // its size
    std::uint64_t records = 0;       // whole 32-byte records
    std::uint64_t point_records = 0; // of them point records
    std::uint64_t unusable = 0;      // of them without a usable position
    std::uint64_t trailing = 0;      // bytes after the last whole record
    bool readable = false;           // false when it could not be opened or read to its end
    std::string error;               // then the system's reason
};

// A point record held in memory with its time.
struct HeldPoint {
    std::uint32_t time;
    KVdata data;
};

struct Trip {
    // The stream's position at the trip's first record: reading on from there until a time after
    // figures.end_epoch gives the trip's records again.
    StreamPosition position;
    // Where splitTrips held its records, when asked to: [heldFirst, heldEnd) of the points it
    // filled (empty when they were not held).
    std::size_t heldFirst = 0;
    std::size_t heldEnd = 0;
    // Which stream `position` is in, where the trips of several streams are written together
    // (kvbook: one stream per logger, so that trips never mix two loggers); 0 for one stream.
    std::size_t stream = 0;
    std::uint64_t checksum = CHECKSUM_START; // of those records, to tell a changed input
    TripFigures figures;
    std::vector<std::size_t> sources;     // the inputs that hold any of its records, ascending
    std::vector<std::string> sourceNames; // their paths, as the exports show them
    unsigned number = 0;                  // 1-based, after filtering
    std::string stem;                     // export file name without extension
    std::vector<std::pair<std::string, std::string>> files; // format, path of each export written
    // The IGC flight of the day: 1 for the first trip of its stream whose first usable position
    // falls on that UTC day, 2 for the second... (numberFlightsOfDay).
    unsigned flightOfDay = 1;
};

} // namespace records
