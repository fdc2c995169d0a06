// SPDX-License-Identifier: GPL-2.0-or-later
// The record stream: downloads merged record by record in time order, exact duplicates once, a
// wrapped memory read as one drive, positions read again, inputs of every kind and inputs that
// change after they were read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/source.h"
#include "records/split.h"
#include "records/stream.h"
#include "tests/logs_analysis_support.h"
#include "tests/support.h"

namespace {

using analysistest::Bytes;

constexpr std::uint32_t T = 1749881400; // 2025-06-14 06:10:00 UTC

// Point k of a drive: one second apart, each a little further north.
Bytes point(int k, std::uint8_t speed = 40) {
    analysistest::Stored s;
    s.time = T + static_cast<std::uint32_t>(k);
    s.lat = 0x423D0000U + static_cast<std::uint32_t>(k) * 64;
    s.speed = speed;
    const auto r = analysistest::bytesOf(s);
    return Bytes(r.begin(), r.end());
}

// Points `from` through `to` of the drive.
Bytes drive(int from, int to) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(to - from + 1) * 32);
    for (int k = from; k <= to; ++k) {
        const Bytes r = point(k);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Stream {
    explicit Stream(const std::vector<Bytes>& inputs, std::size_t budget) : records(~0U, budget) {
        for (const Bytes& input : inputs)
            records.add(records::memorySource(input));
    }
    records::RecordStream records;
};

std::vector<records::Trip> split(const std::vector<Bytes>& inputs, std::size_t budget) {
    Stream stream(inputs, budget);
    return records::splitTrips(stream.records, records::DEFAULT_GAP_S, {});
}

// Whatever the downloads, the trip is the whole drive once: its points, times and distance.
TEST(RecordsStream, DownloadsOfOneDriveGiveTheWholeDrive) {
    const Bytes whole = drive(0, 199);
    const records::TripFigures want = split({whole}, records::RECORD_SIZE * 4)[0].figures;
    ASSERT_EQ(want.points, 200U);
    Bytes skipped = drive(0, 99);
    skipped[0] = 2; // not a point record: left out, the rest still one drive
    struct Case {
        const char* name;
        std::vector<Bytes> inputs;
        std::vector<std::size_t> sources;
    };
    const Case cases[] = {
        {"partial overlap", {drive(0, 149), drive(50, 199)}, {0, 1}},
        {"wrapped memory", {drive(120, 199) + drive(0, 119)}, {0}},
        {"same download twice", {whole, whole}, {0, 1}},
        {"a head held whole by the other", {drive(0, 40), whole}, {0, 1}},
        {"three pieces, a non-point record",
         {drive(100, 199), drive(0, 0) + skipped, whole},
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        // A budget of one record per run and a generous one read the same stream.
        for (const std::size_t budget : {records::RECORD_SIZE, records::DEFAULT_STREAM_BUDGET}) {
            SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
            const std::vector<records::Trip> found = split(c.inputs, budget);
            ASSERT_EQ(found.size(), 1U);
            const records::TripFigures& f = found[0].figures;
            EXPECT_EQ(f.points, want.points);
            EXPECT_EQ(f.start_epoch, want.start_epoch);
            EXPECT_EQ(f.end_epoch, want.end_epoch);
            EXPECT_EQ(f.distance_m, want.distance_m);
            EXPECT_EQ(f.moving_time_s, want.moving_time_s);
            EXPECT_EQ(found[0].sources, c.sources);
        }
    }
}

// Records of equal time but different bytes all stay, in command-line order and then in file
// order; exact duplicates come once, and only name their input.
TEST(RecordsStream, EqualTimesInInputOrderDuplicatesOnce) {
    const Bytes a = point(0, 10);
    const Bytes b = point(0, 20);
    const Bytes c = point(0, 30);
    Stream stream({b + c, a + b, point(1) + c}, records::DEFAULT_STREAM_BUDGET);
    stream.records.rewind();
    std::vector<std::pair<std::uint8_t, std::size_t>> seen; // speed (0 for a duplicate), input
    records::StreamRecord record;
    while (stream.records.next(record))
        seen.emplace_back(record.duplicate ? 0 : record.bytes[13], record.input);
    const std::vector<std::pair<std::uint8_t, std::size_t>> want = {{20, 0}, {30, 0}, {10, 1},
                                                                    {0, 1},  {0, 2},  {40, 2}};
    EXPECT_EQ(seen, want);
}

// A position saved at any record gives the same records again, whatever was read in between: with
// a few runs, and with more half-read runs than a position keeps (read again from the start).
TEST(RecordsStream, APositionReadsTheSameRecordsAgain) {
    std::vector<Bytes> many;
    for (int k = 0; k < 40; ++k)
        many.push_back(drive(k, 59 + k) + drive(0, k));
    const std::vector<Bytes> few = {drive(30, 80) + drive(0, 29), drive(60, 99)};
    const std::vector<Bytes>* cases[] = {&few, &many};
    for (const std::vector<Bytes>* inputs : cases) {
        Stream stream(*inputs, records::RECORD_SIZE * 2);
        stream.records.rewind();
        records::StreamRecord record;
        std::vector<records::StreamPosition> positions;
        std::vector<std::uint32_t> times;
        while (stream.records.next(record)) {
            if (record.duplicate) continue;
            positions.push_back(stream.records.lastPosition());
            times.push_back(record.time);
        }
        ASSERT_EQ(times.size(), inputs == &few ? 100U : 99U);
        EXPECT_EQ(positions[50].complete, inputs == &few);
        const std::size_t picks[] = {0, 29, 30, 50, 61, times.size() - 1};
        for (const std::size_t k : picks) {
            stream.records.seek(positions[k]);
            std::vector<std::uint32_t> again;
            while (stream.records.next(record)) {
                if (!record.duplicate) again.push_back(record.time);
            }
            EXPECT_EQ(again, std::vector<std::uint32_t>(
                                 times.begin() + static_cast<std::ptrdiff_t>(k), times.end()))
                << k;
            EXPECT_FALSE(stream.records.failedInput());
        }
    }
}

// A file is read where it lies and compared with what it was when a trip is read again: removed,
// cut short or rewritten, it says so; bytes read into memory never change.
TEST(RecordsStream, AChangedFileIsNoticed) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        void (*change)();
        const char* reason;
    };
    const Case cases[] = {
        {"kept", [] {}, ""},
#ifndef _WIN32 // Windows keeps a file that is open from being removed
        {"removed", [] { std::filesystem::remove("in.dat"); }, "No such file or directory"},
#endif
        {"cut short", [] { std::filesystem::resize_file("in.dat", 64); },
         "it changed since it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeBytes("in.dat", drive(0, 9));
        std::string error;
        records::RecordStream stream(~0U);
        stream.add(records::openSource("in.dat", error));
        ASSERT_EQ(error, "");
        const std::vector<records::Trip> found = records::splitTrips(stream, 600, {});
        c.change();
        EXPECT_EQ(stream.source(0).changed(), c.reason);
        if (std::string(c.name) == "cut short") {
            stream.seek(found[0].position);
            records::StreamRecord record;
            while (stream.next(record)) {
            }
            EXPECT_EQ(stream.failedInput(), 0U);
        }
    }
    std::string error;
    EXPECT_EQ(records::openSource("missing.dat", error), nullptr);
    EXPECT_EQ(error, "No such file or directory");
}

#ifdef __linux__
}

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// kvtrips' summary of a file, the same bytes through standard input, a pipe and a FIFO; past
// 64 MiB a pipe is an error for that input.
TEST(RecordsStream, PipesAndStandardInputReadLikeTheFile) {
    testsupport::TempDir dir;
    testsupport::writeBytes("raw.dat", drive(50, 199) + drive(0, 49));
    const std::string kvtrips = std::string("TZ=UTC0 '") + KVTRIPS + "' -n ";
    const auto summary = [&](const std::string& how) {
        const int status = std::system(("bash -c \"" + how + "\" >out.txt 2>err.txt").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << how;
        EXPECT_EQ(testsupport::readFile("err.txt"), "") << how;
        // Past the input's line, which names it as given.
        const std::string out = testsupport::readFile("out.txt");
        return out.substr(out.find('\n'));
    };
    const std::string file = summary(kvtrips + "raw.dat");
    EXPECT_NE(file.find("200\n"), std::string::npos) << file; // one trip of 200 points
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    for (const std::string& how :
         {kvtrips + "- <raw.dat", "cat raw.dat | " + kvtrips + "-", kvtrips + "<(cat raw.dat)",
          "cat raw.dat >fifo & " + kvtrips + "fifo"})
        EXPECT_EQ(summary(how), file) << how;
    const int status =
        std::system(("head -c 67108865 /dev/zero | " + kvtrips + "- >out.txt 2>err.txt").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testsupport::readFile("err.txt"),
              "kvtrips: cannot read -: longer than 64 MiB, the most read from a pipe or standard "
              "input\n");
}
#endif

} // namespace
