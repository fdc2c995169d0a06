// SPDX-License-Identifier: GPL-2.0-or-later
// A trip's point records read again from the record stream, for the writers, checked to be those
// of the first reading.
#pragma once

#include <cstdint>

#include "exports/writer.h"
#include "records/record.h"
#include "records/stream.h"
#include "records/trip.h"

namespace exports {

// The records of `trip`: the stream restored to the trip's first record and read on until a time
// after the trip's end, exact duplicates once. Each forEach reads them again.
class StreamTripPoints : public TripPoints {
  public:
    StreamTripPoints(records::RecordStream& stream, const records::Trip& trip)
        : stream_(stream), trip_(trip) {}
    // False when the records read are not those of the first reading (their number or checksum
    // differs) or an input could not be read again.
    bool forEach(const Visitor& visit) override { return visitAll(visit); }
    // The same, calling `visit` directly (no std::function call per record).
    template <typename Visit> bool visitAll(Visit&& visit) {
        stream_.seek(trip_.position);
        std::uint64_t checksum = records::CHECKSUM_START;
        std::uint64_t points = 0;
        records::StreamRecord record;
        while (stream_.next(record) && record.time <= trip_.figures.end_epoch) {
            if (record.duplicate) continue;
            checksum = records::addToChecksum(checksum, record.bytes);
            ++points;
            visit(record.time, records::decodeRecord(record.bytes));
        }
        return !stream_.failedInput() && points == trip_.figures.points &&
               checksum == trip_.checksum;
    }

  private:
    records::RecordStream& stream_;
    const records::Trip& trip_;
};

} // namespace exports
