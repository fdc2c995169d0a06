// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook copy: books joined as a union, a second copy adding nothing, loggers chosen by --device,
// the unknown logger only when mapped, disagreements left to the target and listed, and a copy
// that fails leaving the target as it was.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

constexpr const char* kX = "4B:56:02:00:0A";
constexpr const char* kY = "4B:56:02:00:0B";

// Imports `bytes` into `book` as logger `device` (none: the unknown logger).
void import(const std::string& book, const Bytes& bytes, const std::string& device = "") {
    writeBytes("raw.dat", bytes);
    std::vector<std::string> args = {"import", "raw.dat"};
    if (!device.empty()) args.insert(args.end(), {"--device", device});
    const Outcome got = runBook(args, book);
    ASSERT_EQ(got.status, 0) << got.err;
}

Outcome copy(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"copy", "a.sqlite", "b.sqlite"};
    args.insert(args.end(), extra.begin(), extra.end());
    // --book is not used by copy: a third book must stay unmade.
    return runBook(args, "unused.sqlite");
}

std::int64_t records(const std::string& book, const std::string& device) {
    return query(book, "SELECT count(*) FROM records r JOIN loggers l ON l.id = r.logger WHERE "
                       "l.device_id = '" +
                           device + "'");
}

// Two books that share a logger's records: A holds X's points 0-99 and Y's, B holds X's 50-149.
void overlapping() {
    import("a.sqlite", points(0, 99), kX);
    import("a.sqlite", points(200, 219), kY);
    import("b.sqlite", points(50, 149), kX);
}

TEST(BookCopy, JoinsAsAUnionAndASecondCopyAddsNothing) {
    TempDir dir;
    overlapping();
    const Outcome first = copy();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("2 downloads, 70 records, 0 notes, 2 images"), std::string::npos)
        << first.out;
    EXPECT_FALSE(std::filesystem::exists("unused.sqlite"));
    EXPECT_EQ(records("b.sqlite", kX), 150);
    EXPECT_EQ(records("b.sqlite", kY), 20);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM downloads"), 3);
    EXPECT_EQ(query("b.sqlite", "SELECT count(DISTINCT uid) FROM downloads"), 3);
    // The flights follow the joined records: X's one trip spans both books' points.
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM flights f JOIN loggers l ON l.id = "
                                "f.logger WHERE l.device_id = '4B:56:02:00:0A'"),
              1);
    EXPECT_EQ(query("b.sqlite", "SELECT min(start_time) FROM flights"), T);
    // The source was only read; the joined book is sound.
    EXPECT_EQ(query("a.sqlite", "SELECT count(*) FROM downloads"), 2);
    EXPECT_EQ(runBook({"check"}, "b.sqlite").status, 0);

    const Outcome second = copy();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("0 downloads, 0 records, 0 notes, 0 images"), std::string::npos)
        << second.out;
    EXPECT_EQ(second.out.find("Not taken"), std::string::npos) << second.out;
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM downloads"), 3);

    // Back the other way: A takes B's own download, and then both hold the same.
    ASSERT_EQ(runBook({"copy", "b.sqlite", "a.sqlite"}).status, 0);
    EXPECT_EQ(query("a.sqlite", "SELECT count(*) FROM downloads"), 3);
    EXPECT_EQ(records("a.sqlite", kX), 150);
}

// More missing records than one batch, with records the target holds between them: every record
// once, whatever batch it fell into.
TEST(BookCopy, JoinsRecordsAcrossBatches) {
    TempDir dir;
    import("a.sqlite", points(0, 9999), kX);
    import("b.sqlite", points(0, 2999) + points(6000, 6999), kX);
    const Outcome got = copy();
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("6000 records"), std::string::npos) << got.out;
    EXPECT_EQ(records("b.sqlite", kX), 10000);
    EXPECT_EQ(runBook({"check"}, "b.sqlite").status, 0);
}

// Which loggers go: --device chooses; the unknown logger only under the ID that maps it.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;
    std::int64_t x, y, unknown; // records of each in the target
};

class BookCopyChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(BookCopyChoice, CopiesTheChosenLoggers) {
    const ChoiceCase& c = GetParam();
    TempDir dir;
    import("a.sqlite", points(300, 319)); // the unknown logger, before any known one
    import("a.sqlite", points(0, 9), kX);
    import("a.sqlite", points(100, 129), kY);
    const Outcome got = copy(c.args);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(records("b.sqlite", kX), c.x);
    EXPECT_EQ(records("b.sqlite", kY), c.y);
    EXPECT_EQ(records("b.sqlite", "unknown"), c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookCopyChoice,
    ::testing::Values(ChoiceCase{"Default", {}, 10, 30, 0},
                      ChoiceCase{"OneDevice", {"--device", kY}, 0, 30, 0},
                      ChoiceCase{"TwoDevices", {"--device", kX, "--device", kY}, 10, 30, 0},
                      ChoiceCase{
                          "UnknownMappedOntoX", {"--device", "unknown=4b:56:02:00:0a"}, 30, 30, 0},
                      ChoiceCase{"UnknownMappedAlone",
                                 {"--device", "unknown=4B:56:02:00:0C", "--device", kX},
                                 10,
                                 0,
                                 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BookCopy, DisagreementsStayTheTargetsAndAreListed) {
    TempDir dir;
    import("a.sqlite", points(0, 99), kX);
    import("b.sqlite", points(0, 99), kX);
    const std::string key = std::string(kX) + "@2025-06-14T06:10:00Z";
    ASSERT_EQ(runBook({"device", kX, "--name", "Cub"}, "a.sqlite").status, 0);
    ASSERT_EQ(runBook({"device", kX, "--name", "Club Cub"}, "b.sqlite").status, 0);
    ASSERT_EQ(runBook({"flight", key, "--pilot", "Ann"}, "a.sqlite").status, 0);
    ASSERT_EQ(runBook({"flight", key, "--pilot", "Bob"}, "b.sqlite").status, 0);
    ASSERT_EQ(runBook({"pilot", "Ann", "--ir", "yes"}, "a.sqlite").status, 0);
    testsupport::writeFile("a.csv",
                           "name,lat,lon\nHome strip,47.26,11.34\nOther field,47.5,11.5\n");
    testsupport::writeFile("b.csv", "name,lat,lon\nHome strip,47.3,11.34\n");
    ASSERT_EQ(runBook({"places", "import", "a.csv"}, "a.sqlite").status, 0);
    ASSERT_EQ(runBook({"places", "import", "b.csv"}, "b.sqlite").status, 0);

    const Outcome got = copy();
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("logger 4B:56:02:00:0A: name\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("note on " + key + ": pilot\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("place Home strip: lat\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("1 place, 1 pilot,"), std::string::npos) << got.out;
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM places WHERE name = 'Home strip' AND lat = "
                                "47.3"),
              1);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM loggers WHERE name = 'Club Cub'"), 1);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM notes WHERE pilot = 'Bob'"), 1);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM pilots WHERE instrument_rating = 1"), 1);
}

// A logger new to the target brings its engine's names, limits, maintenance history and meter
// readings; a logger the target holds keeps the target's limits, and the copy's are listed.
TEST(BookCopy, EngineSetupComesWithANewLoggerOnly) {
    TempDir dir;
    import("a.sqlite", points(0, 99), kX);
    const std::vector<std::vector<std::string>> setup = {
        {"limits", "--device", kX, "set", "rpm", "--max", "5800", "--from", "2025-01-01"},
        {"maintenance", "--device", kX, "add", "oil change", "--every-hours", "50", "--done",
         "2025-05-01", "--done-hours", "10"},
        {"device", kX, "--t1-name", "CHT", "--engine-hours", "100", "--at", "2025-06-01"}};
    for (const std::vector<std::string>& args : setup) {
        const Outcome set = runBook(args, "a.sqlite");
        ASSERT_EQ(set.status, 0) << set.err;
    }
    const Outcome first = copy();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.find("Not taken"), std::string::npos) << first.out;
    for (const char* table :
         {"engine_limits", "maintenance_items", "maintenance_done", "meter_readings"})
        EXPECT_EQ(query("b.sqlite", std::string("SELECT count(*) FROM ") + table),
                  query("a.sqlite", std::string("SELECT count(*) FROM ") + table))
            << table;
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM logger_engine WHERE t1_name = 'CHT'"), 1);
    const Outcome status = runBook({"maintenance", "--device", kX}, "b.sqlite");
    EXPECT_NE(status.out.find("oil change"), std::string::npos) << status.out;

    ASSERT_EQ(
        runBook({"limits", "--device", kX, "set", "rpm", "--max", "6000", "--from", "2025-07-01"},
                "a.sqlite")
            .status,
        0);
    const Outcome second = copy();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("engine limits of logger 4B:56:02:00:0A\n"), std::string::npos)
        << second.out;
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM engine_limits"), 1);
}

// A note keeps its author through copies, file to file and on, never taking the copier's; a note
// of nobody known (from an older book) stays so; one that says the same under another author is
// the same note, neither added nor listed.
TEST(BookCopy, NotesKeepTheirAuthors) {
    TempDir dir;
    import("a.sqlite", points(0, 99), kX);
    const std::string key = std::string(kX) + "@2025-06-14T06:10:00Z";
    ASSERT_EQ(runBook({"flight", key, "--remarks", "by Ann"}, "a.sqlite").status, 0);
    ASSERT_EQ(
        runBook({"flight", "add", "--date", "2025-05-03", "--aircraft", "D-EKVB", "--from", "A",
                 "--to", "B", "--off", "09:00", "--on", "10:00", "--remarks", "old", "--utc"},
                "a.sqlite")
            .status,
        0);
    execute("a.sqlite", "UPDATE notes SET author = CASE WHEN device = 'hand' THEN NULL ELSE "
                        "'ann' END");
    ASSERT_EQ(copy().status, 0);
    ASSERT_EQ(runBook({"copy", "b.sqlite", "c.sqlite"}, "unused.sqlite").status, 0);
    for (const char* book : {"b.sqlite", "c.sqlite"}) {
        EXPECT_EQ(
            query(book, "SELECT count(*) FROM notes WHERE author = 'ann' AND key = '" + key + "'"),
            1)
            << book;
        EXPECT_EQ(query(book, "SELECT count(*) FROM notes WHERE author IS NULL AND device = "
                              "'hand'"),
                  1)
            << book;
    }
    execute("b.sqlite", "UPDATE notes SET author = 'bob'");
    const Outcome again = copy();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find(" 0 notes,"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Not taken"), std::string::npos) << again.out;
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM notes WHERE author = 'bob'"), 2);
}

// The unknown logger's notes go under the ID that maps it, with their flight's key.
TEST(BookCopy, MappedUnknownLoggerTakesItsNotes) {
    TempDir dir;
    import("a.sqlite", points(0, 99));
    ASSERT_EQ(runBook({"flight", "unknown@2025-06-14T06:10:00Z", "--remarks", "first"}, "a.sqlite")
                  .status,
              0);
    ASSERT_EQ(copy({"--device", std::string("unknown=") + kX}).status, 0);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM notes WHERE key = "
                                "'4B:56:02:00:0A@2025-06-14T06:10:00Z' AND device = "
                                "'4B:56:02:00:0A'"),
              1);
    const Outcome flight =
        runBook({"flight", std::string(kX) + "@2025-06-14T06:10:00Z"}, "b.sqlite");
    EXPECT_NE(flight.out.find("first"), std::string::npos) << flight.out;
}

// A copy that cannot finish adds nothing: the target busy past the wait, an image of the source
// that does not match its hash (found after the first download went in).
TEST(BookCopy, AFailedCopyLeavesTheTargetAsItWas) {
    TempDir dir;
    import("a.sqlite", points(0, 99), kX);
    import("a.sqlite", points(100, 199), kX);
    import("b.sqlite", points(0, 9), kY);
    const auto state = [] {
        std::vector<std::int64_t> counts;
        for (const char* table : {"downloads", "records", "images", "loggers", "flights"})
            counts.push_back(query("b.sqlite", std::string("SELECT count(*) FROM ") + table));
        return counts;
    };
    const std::vector<std::int64_t> before = state();
    {
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open("b.sqlite", &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const Outcome busy = copy();
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        EXPECT_EQ(busy.status, 1);
        EXPECT_NE(busy.err.find("b.sqlite is in use by another program"), std::string::npos)
            << busy.err;
    }
    EXPECT_EQ(state(), before);
    execute("a.sqlite", "UPDATE images SET data = zeroblob(3200) WHERE id = 2");
    const Outcome damaged = copy();
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("does not match its SHA-256"), std::string::npos) << damaged.err;
    EXPECT_EQ(state(), before);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM downloads"), 1);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM records"), 10);
    EXPECT_EQ(query("b.sqlite", "SELECT count(*) FROM loggers"), 1);
}

// Refusals: one line each, before anything is written.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

class BookCopyRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BookCopyRefused, SaysWhyAndWritesNothing) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    import("a.sqlite", points(0, 9), kX);
    // A kept book of an older kvbook, copied beside: CLI11 on Windows reads a path starting with
    // "/" as an option.
    std::filesystem::copy_file(KV_TEST_DATA "/book_v5.sqlite", "v5.sqlite");
    const Outcome got = runBook(c.args, "unused.sqlite");
    EXPECT_EQ(got.status, c.status);
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
    EXPECT_FALSE(std::filesystem::exists("b.sqlite"));
    EXPECT_EQ(query("a.sqlite", "SELECT count(*) FROM downloads"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookCopyRefused,
    ::testing::Values(
        RefusalCase{"SameBook", {"copy", "a.sqlite", "./a.sqlite"}, 2, "are one file"},
        RefusalCase{"NoSource", {"copy", "none.sqlite", "b.sqlite"}, 1, "there is no book"},
        RefusalCase{"DeviceNotInSource",
                    {"copy", "a.sqlite", "b.sqlite", "--device", "4B:56:02:00:0C"},
                    1,
                    "holds no logger 4B:56:02:00:0C"},
        RefusalCase{"NoUnknownInSource",
                    {"copy", "a.sqlite", "b.sqlite", "--device", "unknown=4B:56:02:00:0C"},
                    1,
                    "no records of an unknown logger"},
        // Reading a book of an older kvbook needs its upgrade, which is a write.
        RefusalCase{"OlderSource",
                    {"copy", "v5.sqlite", "b.sqlite"},
                    1,
                    "open it once with this kvbook to upgrade it"},
        RefusalCase{"BadDevice",
                    {"copy", "a.sqlite", "b.sqlite", "--device", "unknown=X"},
                    2,
                    "five hex bytes"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
