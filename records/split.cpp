// SPDX-License-Identifier: GPL-2.0-or-later
// Splits the time-ordered record stream into trips with their figures, filters and numbers them.
#include "records/split.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "records/figuresbuilder.h"
#include "records/record.h"

namespace records {

std::optional<std::uint32_t> parseGap(std::string_view text) {
    std::uint32_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars accepts no sign, space or base prefix, and the end check rejects trailing text.
    // Empty text, zero, or a value above 2^32 - 1 (result_out_of_range) gives nothing. For
    // example, "600" gives 600, while "0x10" stops at 'x' and gives nothing.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || seconds == 0)
        return std::nullopt;
    return seconds;
}

bool TripSplitter::startsTrip(std::uint32_t time) {
    // The first record opens the first trip; after that only the gap rule cuts. With last 1000 and
    // gap 600, time 1600 stays in the trip and 1601 starts a new one.
    const bool starts = !open_ || beyondGap(last_, time, gap_);
    open_ = true;
    last_ = time;
    return starts;
}

namespace {

void addSource(Trip& trip, std::size_t input) {
    // Consecutive records mostly share an input, so the back check usually skips the search.
    // Otherwise the insert keeps `sources` sorted and unique: [0, 2] plus 1 gives [0, 1, 2].
    if (!trip.sources.empty() && trip.sources.back() == input) return;
    const auto at = std::lower_bound(trip.sources.begin(), trip.sources.end(), input);
    if (at == trip.sources.end() || *at != input) trip.sources.insert(at, input);
}

void closeTrip(Trip& trip, const FiguresBuilder& figures, const std::vector<std::string>& names) {
    trip.figures = figures.result();
    for (const std::size_t input : trip.sources)
        trip.sourceNames.push_back(input < names.size() ? names[input] : std::string());
}

} // namespace

std::vector<Trip> splitTrips(RecordStream& stream, std::uint32_t gap,
                             const std::vector<std::string>& names, std::vector<HeldPoint>* held) {
    std::vector<Trip> trips;
    TripSplitter splitter(gap);
    FiguresBuilder figures;
    stream.rewind();
    StreamRecord record;
    while (stream.next(record)) {
        // A duplicate has the time of a record just handed out: it belongs to the open trip.
        if (record.duplicate) {
            // The first record after a rewind is never a duplicate (seenAtThisTime starts empty),
            // so a trip exists here.
            addSource(trips.back(), record.input);
            continue;
        }
        if (splitter.startsTrip(record.time)) {
            // The open trip takes its figures before the builder is reset for the new one.
            if (!trips.empty()) closeTrip(trips.back(), figures, names);
            figures = FiguresBuilder{};
            trips.emplace_back();
            // Taken right after next(), this is where a seek resumes at the trip's first record.
            trips.back().position = stream.lastPosition();
            if (held != nullptr) trips.back().heldFirst = held->size();
        }
        Trip& trip = trips.back();
        addSource(trip, record.input);
        // Only records handed out first count toward the checksum, in stream order.
        trip.checksum = addToChecksum(trip.checksum, record.bytes);
        const KVdata point = decodeRecord(record.bytes);
        figures.add(record.time, point);
        if (held != nullptr) {
            held->push_back({record.time, point});
            trip.heldEnd = held->size();
        }
    }
    if (!trips.empty()) closeTrip(trips.back(), figures, names);
    return trips;
}

void filterAndNumber(std::vector<Trip>& trips, std::optional<std::int64_t> since,
                     std::optional<std::int64_t> until) {
    std::erase_if(trips, [&](const Trip& t) {
        const std::int64_t start = t.figures.start_epoch;
        // `since` is inclusive and `until` exclusive: with until 200, a trip starting at 200 is
        // dropped.
        return (since && start < *since) || (until && start >= *until);
    });
    unsigned number = 1;
    for (Trip& trip : trips)
        trip.number = number++;
}

void numberFlightsOfDay(std::vector<Trip>& trips) {
    // Per stream: the UTC day of its last counted trip and how many trips that day had.
    std::map<std::size_t, std::pair<std::uint32_t, unsigned>> days;
    for (Trip& trip : trips) {
        // A trip without positions keeps 1 and leaves its stream's count untouched.
        trip.flightOfDay = 1;
        if (trip.figures.positions == 0) continue;
        // Integer division gives the UTC day: 86399 is day 0, 86400 is day 1.
        const std::uint32_t day = trip.figures.first_position_epoch / 86400U;
        const auto [entry, isNew] = days.try_emplace(trip.stream, day, 1U);
        if (isNew) continue;
        auto& [lastDay, count] = entry->second;
        // For one stream's trips on days 5, 5, 6, this gives 1, 2, 1.
        count = lastDay == day ? count + 1 : 1;
        lastDay = day;
        trip.flightOfDay = count;
    }
}

} // namespace records
