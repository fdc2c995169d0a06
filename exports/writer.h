// SPDX-License-Identifier: GPL-2.0-or-later
// The one interface of every per-trip file writer: the trip it writes, its point records in time
// order (read again as often as the writer asks), the clock that shows times, and what is known of
// the logger and the flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "records/record.h"
#include "records/text.h"
#include "records/time.h"
#include "records/trip.h"

namespace exports {

// A file being written has the disk's writeback of what it holds so far started every this many
// bytes (TextBuffer::everyWritten): a large export then reaches the disk while it is formatted.
inline constexpr std::size_t WRITEBACK_INTERVAL = std::size_t{1} << 20;

using records::HeldPoint;

// The point records of one trip, in time order, exact duplicates once.
class TripPoints {
  public:
    using Visitor = std::function<void(std::uint32_t time, const records::KVdata& point)>;
    virtual ~TripPoints() = default;
    // Calls `visit` with every point record of the trip in time order. Returns false when the
    // records could not all be read again (an input changed or disappeared since it was read);
    // what the writer made of them must then be thrown away.
    virtual bool forEach(const Visitor& visit) = 0;
    // All of them when they are held in memory (then forEach cannot fail), else none.
    virtual std::span<const HeldPoint> held() const { return {}; }
};

// forEach, with the records held in memory handed to `visit` directly rather than through a
// std::function call per point (the writers' loops over a trip's points are their hot paths).
template <typename Visit> bool visitPoints(TripPoints& points, Visit&& visit) {
    const std::span<const HeldPoint> held = points.held();
    if (held.empty()) return points.forEach(visit);
    for (const HeldPoint& point : held)
        visit(point.time, point.data);
    return true;
}

// What the trip was, for the formats that name a sport (FIT): a flight of an aircraft, a drive
// of a vehicle, or not known.
enum class Sport { Generic, Flying, Driving };

// What is known beyond the records, for the formats that carry it (IGC's header). Empty texts
// mean unknown.
struct ExportDetails {
    std::string deviceId;            // the logger's ID as its card shows it, "4B:56:02:1F:3A"
    std::string hardware;            // the logger's hardware version, "2.8"
    std::string firmware;            // its software version
    std::string pilot;               // --pilot
    std::string gliderType;          // --glider-type
    std::string gliderId;            // --glider-id
    std::string program = "kvtrips"; // the program that writes the file, for its warnings
    Sport sport = Sport::Generic;    // --sport, or the logger's kind
};

struct TripExport {
    const records::Trip& trip;  // its figures and file stem
    TripPoints& points;         // its point records
    records::LocalClock& clock; // the zone in use (local time, or UTC with --utc)
    const ExportDetails& details;
};

enum class WriteOutcome {
    Written,        // the whole file went to the text buffer (whose write errors the caller checks)
    NothingToWrite, // this trip has no file in this format (an IGC file needs a usable position)
    RecordsChanged, // TripPoints::forEach failed: the output must be thrown away
};

// Writes one trip's file into `text`, which the caller has attached to the (temporary) output
// file and closes afterwards. Warnings (why there is nothing to write) go to `err`.
using TripWriter = WriteOutcome (*)(const TripExport& trip, records::TextBuffer& text,
                                    std::FILE* err);

} // namespace exports
