// SPDX-License-Identifier: GPL-2.0-or-later
// The test that a file holds the logger's records, judged over the slots that are not erased.
#include "book/judge.h"

#include <algorithm>

#include "records/figuresbuilder.h"
#include "records/record.h"

namespace book {

namespace {

// A slot is erased when all of its RECORD_SIZE bytes are 0xFF.
bool erased(const std::uint8_t* slot) {
    return std::all_of(slot, slot + records::RECORD_SIZE, [](std::uint8_t b) { return b == 0xFF; });
}

std::string share(std::uint64_t part, std::uint64_t whole, const char* what) {
    return "only " + std::to_string(part) + " of " + std::to_string(whole) + " " + what;
}

} // namespace

std::string whyNotADownload(std::span<const std::uint8_t> image, std::uint32_t timeLimit) {
    std::uint64_t used = 0;
    std::uint64_t points = 0;
    std::uint64_t steps = 0;
    std::uint64_t forward = 0;
    std::uint64_t placed = 0;
    std::uint32_t previous = 0;
    // Only whole slots are read, so a tail shorter than RECORD_SIZE is ignored.
    for (std::size_t at = 0; at + records::RECORD_SIZE <= image.size();
         at += records::RECORD_SIZE) {
        const std::uint8_t* slot = image.data() + at;
        if (erased(slot)) continue;
        ++used;
        // A used slot that is not a point record counts only toward used.
        if (!records::isPointRecord(slot, timeLimit)) continue;
        const std::uint32_t time = records::recordTime(slot);
        // Steps are counted between consecutive point records only. A step counts as forward only
        // when the time strictly grows, so two equal times count against the file.
        if (points > 0) {
            ++steps;
            if (time > previous) ++forward;
        }
        previous = time;
        ++points;
        const records::KVdata point = records::decodeRecord(slot);
        if (records::usablePosition(point)) ++placed;
    }
    // Nothing to add: the import says that the file holds no point record.
    if (points == 0) return {};
    const auto below = [](std::uint64_t part, std::uint64_t whole, double least) {
        return static_cast<double>(part) < least * static_cast<double>(whole);
    };
    // The three tests run in order and the first that fails is the answer: 200 point records among
    // 500 used slots fails because 200 < 0.5 × 500. With a single point record there are no steps,
    // so the forward test passes with 0 of 0.
    if (below(points, used, kMinPointShare))
        return share(points, used, "records are point records of the logger");
    if (below(forward, steps, kMinForwardShare))
        return share(forward, steps, "steps between its records go forward in time");
    if (below(placed, points, kMinPositionShare))
        return share(placed, points, "records have a position on the Earth");
    return {};
}

} // namespace book
