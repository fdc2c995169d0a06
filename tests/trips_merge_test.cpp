// SPDX-License-Identifier: GPL-2.0-or-later
// The trips of several downloads: overlapping downloads give each trip once as the union of their
// records, with every input that holds one of them as a source; filters and numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record.h"
#include "records/source.h"
#include "records/split.h"
#include "records/stream.h"
#include "tests/logs_analysis_support.h"
#include "tests/support.h"

namespace {

using analysistest::Bytes;
using analysistest::Record;

constexpr std::uint32_t T = 1749881400; // 2025-06-14 06:10:00 UTC

// Point k of a trip starting at `start`: one second apart, each at its own place.
Record at(std::uint32_t start, int k, std::uint8_t speed = 30) {
    analysistest::Stored s;
    s.time = start + static_cast<std::uint32_t>(k);
    s.lat = 0x423D0000U + static_cast<std::uint32_t>(k) * 16; // 47.25 and a little more
    s.speed = speed;
    return analysistest::bytesOf(s);
}

Bytes run(std::uint32_t start, int from, int to) {
    Bytes out;
    for (int k = from; k <= to; ++k) {
        const Record r = at(start, k);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TripsMerge : public ::testing::Test {
  protected:
    // Reads the downloads as one stream and splits it as kvtrips does.
    std::vector<records::Trip> merge(const std::vector<Bytes>& files,
                                     std::optional<std::int64_t> since = std::nullopt,
                                     std::optional<std::int64_t> until = std::nullopt) {
        records::RecordStream stream(records::POINT_TIME_LAST);
        std::vector<std::string> names;
        for (std::size_t k = 0; k < files.size(); ++k) {
            names.push_back("in" + std::to_string(k) + ".dat");
            stream.add(records::memorySource(files[k]));
        }
        std::vector<records::Trip> found = records::splitTrips(stream, 600, names);
        records::filterAndNumber(found, since, until);
        return found;
    }
};

const std::uint32_t Y = T + 5000;
const std::uint32_t Z = T + 9000;

TEST_F(TripsMerge, OverlappingDownloadsGiveEachTripOnce) {
    Bytes changed = run(T, 0, 9);
    changed[5 * 32 + 13] = 31; // one byte of the sixth point's speed
    const std::vector<records::Trip> merged = merge({
        run(T, 0, 9) + run(Y, 0, 4),                // X and Y
        run(T, 3, 9) + run(Y, 0, 4) + run(Z, 0, 2), // X's surviving tail, Y again, Z
        changed,                                    // X with one byte changed: one more record
        run(T, 0, 1) + run(T, 3, 9),                // X without its third point: nothing new
    });
    struct Want {
        std::uint32_t start;
        std::uint32_t end;
        std::uint64_t points;
        std::vector<std::size_t> sources;
        std::vector<std::string> names;
    };
    const Want want[] = {{T, T + 9, 11, {0, 1, 2, 3}, {"in0.dat", "in1.dat", "in2.dat", "in3.dat"}},
                         {Y, Y + 4, 5, {0, 1}, {"in0.dat", "in1.dat"}},
                         {Z, Z + 2, 3, {1}, {"in1.dat"}}};
    ASSERT_EQ(merged.size(), std::size(want));
    for (std::size_t k = 0; k < merged.size(); ++k) {
        SCOPED_TRACE("trip " + std::to_string(k + 1));
        EXPECT_EQ(merged[k].number, k + 1);
        EXPECT_EQ(merged[k].figures.start_epoch, want[k].start);
        EXPECT_EQ(merged[k].figures.end_epoch, want[k].end);
        EXPECT_EQ(merged[k].figures.points, want[k].points);
        EXPECT_EQ(merged[k].sources, want[k].sources);
        EXPECT_EQ(merged[k].sourceNames, want[k].names);
    }
}

// A shorter download of a trip adds its input to the sources, whichever comes first.
TEST_F(TripsMerge, AShorterDownloadIsASource) {
    for (const bool longFirst : {false, true}) {
        SCOPED_TRACE(longFirst ? "long first" : "short first");
        const Bytes shortTrip = run(T, 0, 4);
        const Bytes longTrip = run(T, 0, 9);
        const auto merged = merge(longFirst ? std::vector<Bytes>{longTrip, shortTrip}
                                            : std::vector<Bytes>{shortTrip, longTrip});
        ASSERT_EQ(merged.size(), 1U);
        EXPECT_EQ(merged[0].figures.points, 10U);
        EXPECT_EQ(merged[0].sources, (std::vector<std::size_t>{0, 1}));
    }
}

TEST_F(TripsMerge, FiltersByStartAndNumbersAfterwards) {
    const Bytes log = run(T, 0, 2) + run(T + 1000, 0, 2) + run(T + 2000, 0, 2);
    struct Case {
        std::optional<std::int64_t> since;
        std::optional<std::int64_t> until;
        std::vector<std::uint32_t> starts;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {T, T + 1000, T + 2000}},
        {T + 1000, std::nullopt, {T + 1000, T + 2000}}, // at or after
        {T + 1001, std::nullopt, {T + 2000}},           // a trip that began earlier is out
        {std::nullopt, T + 2000, {T, T + 1000}},        // before, not at
        {T + 1, T + 2001, {T + 1000, T + 2000}},
        {T + 3000, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto merged = merge({log}, c.since, c.until);
        ASSERT_EQ(merged.size(), c.starts.size());
        for (std::size_t k = 0; k < merged.size(); ++k) {
            EXPECT_EQ(merged[k].figures.start_epoch, c.starts[k]);
            EXPECT_EQ(merged[k].number, k + 1);
        }
    }
}

} // namespace
