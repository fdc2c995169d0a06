// SPDX-License-Identifier: GPL-2.0-or-later
// Trips out of the record stream: a trip ends where the next point record is more than the gap
// later. Then the filter by start time and the numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/stream.h"
#include "records/trip.h"

namespace records {

// Default --gap: a trip ends where the next point record is more than this many seconds later.
inline constexpr std::uint32_t DEFAULT_GAP_S = 600;

// The gap rule: a point record at `time` that follows one at `previous` starts a new trip when it
// is more than `gap` seconds later. kvtrips' trips, kvbook's trips and the book's flights are all
// cut by it.
inline bool beyondGap(std::int64_t previous, std::int64_t time, std::uint32_t gap) {
    return time - previous > std::int64_t{gap};
}

// Reads a --gap value: decimal digits only (not CLI11's octal "010" or hex "0x10"), 1 to
// 2^32 - 1 seconds. Nothing for any other text.
std::optional<std::uint32_t> parseGap(std::string_view text);

// Splits point records, handed over in time order, into trips: a trip ends where the next point
// record's time is more than `gap` seconds later than the previous one's. Equal times stay in one
// trip.
class TripSplitter {
  public:
    explicit TripSplitter(std::uint32_t gap) : gap_(gap) {}
    // True when the point record with time `time` starts a new trip.
    bool startsTrip(std::uint32_t time);

  private:
    std::uint32_t gap_;
    bool open_ = false;
    std::uint32_t last_ = 0;
};

// Reads `stream` from its start and returns its trips in time order, each with its figures, its
// position in the stream, the checksum of its records, and as sources every input that holds one
// of its records (a dropped duplicate too), named by `names` (one per input). With `held`, every
// record handed out (duplicates once) is also added to it, and each trip notes where its records
// are there: the exports then need not read them again. The caller reserves the room (the point
// records of the inputs), so that they are not copied as it fills.
std::vector<Trip> splitTrips(RecordStream& stream, std::uint32_t gap,
                             const std::vector<std::string>& names,
                             std::vector<HeldPoint>* held = nullptr);

// Keeps the trips that start at or after `since` and before `until` (seconds since 1970 UTC, each
// when given), then numbers them 1, 2, ... in their order.
void filterAndNumber(std::vector<Trip>& trips, std::optional<std::int64_t> since,
                     std::optional<std::int64_t> until);

// Numbers the flights of each UTC day, as an IGC file's date header carries them: per stream (one
// logger's records), the trips with a usable position in start order, counted by the UTC day of
// their first usable position (the day the file is dated by). Call it before filterAndNumber, so
// that a trip left out by --since still counts for those after it.
void numberFlightsOfDay(std::vector<Trip>& trips);

} // namespace records
