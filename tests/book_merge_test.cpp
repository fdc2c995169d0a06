// SPDX-License-Identifier: GPL-2.0-or-later
// Two loggers made one: an import under a logger's ID adopts the unknown logger's records when
// the file shares one with them, and `kvbook device ID --merge-into OTHER` joins any two.
#include <gtest/gtest.h>

#include <bit>

#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

constexpr const char* kA = "11:22:33:44:55";
constexpr const char* kB = "4B:56:02:1F:3A";

std::int64_t loggerRecords(const std::string& device) {
    return query("book.sqlite", "SELECT count(*) FROM records r JOIN loggers l ON l.id = "
                                "r.logger WHERE l.device_id = '" +
                                    device + "'");
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct AdoptCase {
    const char* name;
    Bytes file;   // imported with --device kB after innsbruckCircuit(T, 0, 399) went in as unknown
    bool besideB; // kB holds a download of its own already (records no other holds)
    bool adopted; // the unknown logger became kB
    std::int64_t bRecords;
};

class BookAdopt : public ::testing::TestWithParam<AdoptCase> {};

TEST_P(BookAdopt, TheUnknownLoggerIsAdoptedOnlyWhenARecordIsShared) {
    const AdoptCase& c = GetParam();
    TempDir dir;
    writeBytes("unknown.dat", innsbruckCircuit(T, 0, 399));
    writeBytes("own.dat", innsbruckCircuit(T + 7200));
    writeBytes("file.dat", c.file);
    ASSERT_EQ(runBook({"import", "unknown.dat"}).status, 0);
    if (c.besideB) {
        const Outcome own = runBook({"import", "--device", kB, "own.dat"});
        ASSERT_EQ(own.status, 0);
        ASSERT_TRUE(has(own.err, "kvbook device unknown --merge-into " + std::string(kB)))
            << own.err;
    }

    const Outcome outcome = runBook({"import", "--device", kB, "file.dat"});

    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(loggerRecords(kB), c.bRecords);
    EXPECT_EQ(loggerRecords("unknown"), c.adopted ? 0 : 400);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM loggers WHERE device_id = 'unknown'"),
              c.adopted ? 0 : 1);
    EXPECT_EQ(has(outcome.out, "are " + std::string(kB) + "'s"), c.adopted) << outcome.out;
    EXPECT_EQ(outcome.err.empty(), c.adopted) << outcome.err;
    if (!c.adopted) {
        EXPECT_EQ(outcome.err, "kvbook: the records of the logger unknown stay apart from " +
                                   std::string(kB) +
                                   " (this file shares none of them); if they "
                                   "are " +
                                   kB +
                                   "'s, join them with: kvbook device unknown "
                                   "--merge-into " +
                                   kB + "\n");
    }
    // Every flight's key names the logger that holds it.
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM flights WHERE flight_key LIKE "
                                   "'unknown@%'"),
              c.adopted ? 0
                        : query("book.sqlite", "SELECT count(*) FROM flights f JOIN loggers "
                                               "l ON l.id = f.logger WHERE l.device_id = "
                                               "'unknown'"));
}

// One record at the time of a shared one but with other bytes: not the same memory.
Bytes changedAt300() {
    Bytes one = innsbruckCircuit(T, 300, 300);
    one[one.size() - 1] ^= 0x01;
    return one;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookAdopt,
    ::testing::Values(AdoptCase{"Overlapping", innsbruckCircuit(T, 300, 759), false, true, 760},
                      AdoptCase{"OneSharedRecord", innsbruckCircuit(T, 399, 399), false, true, 400},
                      AdoptCase{"OverlappingBesideOwn", innsbruckCircuit(T, 300, 759), true, true,
                                1520},
                      AdoptCase{"Disjoint", innsbruckCircuit(T, 400, 759), false, false, 360},
                      AdoptCase{"SameTimeOtherBytes", changedAt300(), false, false, 1}),
    [](const auto& param) { return std::string(param.param.name); });

std::string flightKeyOf(const std::string& device, const std::string& at) {
    return device + "@2025-06-14T" + at + "Z";
}

// A's records 0-399 and B's 300-759 of one circuit and a second circuit of B's; A's settings and
// a note on each logger's flight. Joining A into B keeps every record once, every download and
// both notes, takes A's pilot where B has none and B's name over A's.
TEST(BookMerge, JoinsTwoLoggersWithTheirRecordsDownloadsAndNotes) {
    TempDir dir;
    writeBytes("a.dat", innsbruckCircuit(T, 0, 399));
    writeBytes("b.dat", innsbruckCircuit(T, 300, 759) + innsbruckCircuit(T + 7200));
    ASSERT_EQ(runBook({"import", "--device", kA, "a.dat"}).status, 0);
    ASSERT_EQ(runBook({"import", "--device", kB, "b.dat"}).status, 0);
    ASSERT_EQ(runBook({"device", kA, "--name", "Club", "--pilot", "Ann Ash"}).status, 0);
    ASSERT_EQ(runBook({"device", kB, "--name", "Bee"}).status, 0);
    ASSERT_EQ(runBook({"flight", flightKeyOf(kA, "06:11:00"), "--remarks", "from A"}).status, 0);
    const std::string bFirst = flightKeyOf(kB, "06:15:00");
    const Outcome noted = runBook({"flight", bFirst, "--remarks", "from B"});
    ASSERT_EQ(noted.status, 0) << noted.err << runBook({"flights", "--utc"}).out;

    const Outcome merged = runBook({"device", kA, "--merge-into", kB});

    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, "Logger " + std::string(kA) + " joined into " + kB +
                              ": 1 downloads moved; " + kB + " holds 1520 records.\n");
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM loggers"), 1);
    EXPECT_EQ(loggerRecords(kB), 1520);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads d JOIN loggers l ON l.id = "
                                   "d.logger WHERE l.device_id = '" +
                                       std::string(kB) + "'"),
              2);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM flights WHERE kind = 'flight'"), 2);
    const Outcome device = runBook({"device"});
    EXPECT_TRUE(has(device.out, "Bee")) << device.out;
    EXPECT_TRUE(has(device.out, "pilot Ann Ash")) << device.out;
    EXPECT_FALSE(has(device.out, kA)) << device.out;
    // A's note now belongs to B's joined flight; B's own is kept and listed as orphaned, as
    // the flight shows one note.
    EXPECT_EQ(
        query("book.sqlite", "SELECT count(*) FROM notes WHERE device = '" + std::string(kB) + "'"),
        2);
    const Outcome flight = runBook({"flight", flightKeyOf(kB, "06:11:00")});
    EXPECT_TRUE(has(flight.out, "from A")) << flight.out;
    EXPECT_TRUE(has(runBook({"notes", "--orphaned"}).out, "from B"));
    EXPECT_EQ(runBook({"check"}).status, 0);
}

TEST(BookMerge, RefusesItselfAndMissingLoggersAndChangesNothing) {
    TempDir dir;
    writeBytes("a.dat", innsbruckCircuit(T, 0, 399));
    ASSERT_EQ(runBook({"import", "--device", kA, "a.dat"}).status, 0);
    struct Refused {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    for (const Refused& r : {
             Refused{{"device", kA, "--merge-into", kA},
                     2,
                     "kvbook: a logger cannot be merged into itself (" + std::string(kA) +
                         ") (see kvbook --help)\n"},
             Refused{{"device", kA, "--merge-into", kB},
                     1,
                     "kvbook: the book holds no logger " + std::string(kB) +
                         " (see kvbook device)\n"},
             Refused{{"device", kB, "--merge-into", kA},
                     1,
                     "kvbook: the book holds no logger " + std::string(kB) +
                         " (see kvbook device)\n"},
             Refused{{"device", "--merge-into", kA},
                     2,
                     "kvbook: which logger? name its device ID (see kvbook --help)\n"},
             Refused{{"device", kA, "--name", "x", "--merge-into", kB},
                     2,
                     "kvbook: --merge-into joins two loggers; set their settings apart (see "
                     "kvbook --help)\n"},
         }) {
        const Outcome outcome = runBook(r.args);
        EXPECT_EQ(outcome.status, r.status) << r.args.back();
        EXPECT_EQ(outcome.err, r.err);
        EXPECT_EQ(loggerRecords(kA), 400);
    }
}

} // namespace
