// SPDX-License-Identifier: GPL-2.0-or-later
// A trip's point records read again from the record stream, for the writers.
#pragma once

#include "exports/writer.h"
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
    bool forEach(const Visitor& visit) override;

  private:
    records::RecordStream& stream_;
    const records::Trip& trip_;
};

} // namespace exports
