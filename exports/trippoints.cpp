// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a trip's point records again from the record stream and checks they are the same.
#include "exports/trippoints.h"

namespace exports {

bool StreamTripPoints::forEach(const Visitor& visit) {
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
    return !stream_.failedInput() && points == trip_.figures.points && checksum == trip_.checksum;
}

} // namespace exports
