// SPDX-License-Identifier: GPL-2.0-or-later
// The book file itself: strangers refused and left untouched, owner-only files, the default
// place, check finding a changed image, backups, and a sync adopting the "unknown" logger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "book/adding.h"
#include "book/cursor.h"
#include "book/files.h"
#include "book/store.h"
#include "platform/safefile.h"
#include "records/record.h"
#include "tests/book_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

// A book with one import of 100 records, closed (its log folded back into the file).
void makeBook(const std::string& path = "book.sqlite") {
    writeBytes("raw.dat", points(0, 99));
    ASSERT_EQ(runBook({"import", "raw.dat"}, path).status, 0);
}

struct RefusedCase {
    const char* name;
    void (*make)();
    const char* reason;
    // A book whose damage lies in pages that `downloads` does not read: commands that only read
    // trust the pages they do not touch (a check of every page is for writing and copying).
    bool listsDownloads = false;
};

class BookRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BookRefused, LeftUntouched) {
    TempDir dir;
    GetParam().make();
    const Bytes before = testsupport::readBytes("book.sqlite");
    writeBytes("new.dat", points(500, 509));

    for (const char* command : {"downloads", "import", "check", "backup"}) {
        std::vector<std::string> args{command};
        if (std::string(command) == "import") args.push_back("new.dat");
        if (std::string(command) == "backup") args.push_back("copy.sqlite");
        const Outcome outcome = runBook(args);
        if (GetParam().listsDownloads && std::string(command) == "downloads") {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_NE(outcome.out.find("100 records"), std::string::npos) << outcome.out;
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << command;
        EXPECT_NE(outcome.err.find(GetParam().reason), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("left untouched"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(testsupport::readBytes("book.sqlite"), before);
    EXPECT_FALSE(std::filesystem::exists("copy.sqlite"));
    // Nor is anything left beside it: the log files that opening it made are gone again.
    EXPECT_FALSE(std::filesystem::exists("book.sqlite-wal"));
    EXPECT_FALSE(std::filesystem::exists("book.sqlite-shm"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookRefused,
    ::testing::Values(RefusedCase{"Garbage",
                                  [] {
                                      testsupport::writeFile("book.sqlite", std::string(5000, 'g'));
                                  },
                                  "not an SQLite database"},
                      RefusedCase{"RawDat", [] { writeBytes("book.sqlite", points(0, 199)); },
                                  "not an SQLite database"},
                      RefusedCase{"OtherProgram",
                                  [] { execute("book.sqlite", "CREATE TABLE notes (text TEXT)"); },
                                  "an SQLite database of another program"},
                      RefusedCase{"Newer",
                                  [] {
                                      makeBook();
                                      execute("book.sqlite", "PRAGMA user_version = 99");
                                  },
                                  "made by a newer kvbook (book version 99"},
                      RefusedCase{"LostTable",
                                  [] {
                                      makeBook();
                                      execute("book.sqlite", "DROP TABLE images");
                                  },
                                  "is damaged"},
                      RefusedCase{"Damaged",
                                  [] {
                                      makeBook();
                                      // The table of tables on page 1 becomes noise; the header
                                      // stays.
                                      std::string bytes = testsupport::readFile("book.sqlite");
                                      for (std::size_t k = 100; k < 4096; ++k)
                                          bytes[k] = static_cast<char>(k * 7);
                                      testsupport::writeFile("book.sqlite", bytes);
                                  },
                                  "is damaged"},
                      // A page of records that only reading the records would meet: found by
                      // the check before the first write, whatever the command.
                      RefusedCase{"DamagedRecordPage",
                                  [] {
                                      makeBook();
                                      const std::int64_t root =
                                          query("book.sqlite", "SELECT rootpage FROM sqlite_schema "
                                                               "WHERE name = 'records'");
                                      std::string bytes = testsupport::readFile("book.sqlite");
                                      const auto page = static_cast<std::size_t>(root - 1) * 4096;
                                      for (std::size_t k = 8; k < 4096; k += 3)
                                          bytes[page + k] = static_cast<char>(k * 13);
                                      testsupport::writeFile("book.sqlite", bytes);
                                  },
                                  "is damaged", true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BookCheck, FindsAChangedImage) {
    TempDir dir;
    writeBytes("a.dat", points(0, 99));
    writeBytes("b.dat", points(100, 199));
    ASSERT_EQ(runBook({"import", "a.dat", "b.dat", "a.dat"}).status, 0);
    const Outcome sound = runBook({"check"});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.out, "The book book.sqlite is sound: 3 downloads, 2 images, 200 records.\n");

    // One bit of the first image flipped behind kvbook's back.
    execute("book.sqlite", "UPDATE images SET data = CAST(substr(data, 1, 40) || X'00' || "
                           "substr(data, 42) AS BLOB) WHERE id = 1");
    const Outcome changed = runBook({"check"});

    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(changed.err.starts_with("kvbook: the image of download 1, 3 was changed (SHA-256 "))
        << changed.err;
    EXPECT_EQ(std::count(changed.err.begin(), changed.err.end(), '\n'), 1);
}

TEST(BookBackup, IsACompleteBook) {
    TempDir dir;
    makeBook();
    testsupport::writeFile("copy.sqlite", "an older copy");

    const Outcome outcome = runBook({"backup", "copy.sqlite"});

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(recordCount("copy.sqlite"), 100);
    const Outcome check = runBook({"check"}, "copy.sqlite");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(runBook({"image", "1", "back.dat"}, "copy.sqlite").status, 0);
    EXPECT_EQ(testsupport::readBytes("back.dat"), points(0, 99));
}

// A backup onto the book itself, its log or its journal would replace what it copies: refused as
// a usage error, the book whole.
TEST(BookBackup, NeverOntoTheBook) {
    TempDir dir;
    makeBook();
    for (const char* target :
         {"book.sqlite", "./book.sqlite", "book.sqlite-wal", "book.sqlite-journal"}) {
        const Outcome outcome = runBook({"backup", target});
        EXPECT_EQ(outcome.status, 2) << target;
        EXPECT_NE(outcome.err.find("cannot replace the book"), std::string::npos) << outcome.err;
        EXPECT_EQ(recordCount(), 100);
    }
    EXPECT_FALSE(std::filesystem::exists("book.sqlite-journal"));
    EXPECT_EQ(runBook({"check"}).status, 0);
}

TEST(BookSync, AdoptsTheUnknownLoggersRecords) {
    TempDir dir;
    writeBytes("old.dat", points(0, 99));
    ASSERT_EQ(runBook({"import", "old.dat"}).status, 0);
    const book::Card card{"4B:56:02:1F:3A", "1.2", "3.4", 3900, 123456};
    const Bytes image = points(50, 149) + erased(10);
    {
        auto opened = book::Book::open("book.sqlite");
        const book::Added added =
            book::addSyncedDownload(*opened, card, image, records::pointTimeLimit(kNow));
        EXPECT_EQ(added.number, 2);
        EXPECT_EQ(added.records, 100);
        EXPECT_EQ(added.newRecords, 50);
        EXPECT_EQ(opened->loggers(), std::vector<std::string>{"4B:56:02:1F:3A"});
        const auto rows = opened->downloads();
        ASSERT_EQ(rows.size(), 2U);
        EXPECT_EQ(rows[0].device, "4B:56:02:1F:3A");
        EXPECT_EQ(rows[1].source, "logger");
        // A second sync of another logger adopts nothing: its records are its own.
        const book::Card other{"11:22:33:44:55", "", "", std::nullopt, std::nullopt};
        book::addSyncedDownload(*opened, other, image, records::pointTimeLimit(kNow));
    }
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM records WHERE logger = 1"), 150);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM records WHERE logger = 2"), 100);
    EXPECT_EQ(query("book.sqlite", "SELECT running_time_s FROM loggers WHERE id = 1"), 123456);
    EXPECT_EQ(query("book.sqlite", "SELECT battery FROM downloads WHERE number = 2"), 3900);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), 2);
}

#ifndef _WIN32
// A first import makes its book aside. When another program makes a book of that name
// meanwhile, the download goes into that book, and nothing of the one made aside stays; an
// import that adds nothing makes no book at all.
TEST(BookAside, ABookMadeMeanwhileTakesTheDownload) {
    TempDir dir;
    const auto limit = records::pointTimeLimit(kNow);
    writeBytes("empty.dat", Bytes{});
    EXPECT_EQ(runBook({"import", "empty.dat"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists("book.sqlite"));

    auto first = book::Book::open("book.sqlite", book::Access::WriteAfterReads);
    EXPECT_FALSE(std::filesystem::exists("book.sqlite"));
    const Bytes image = points(0, 99);
    book::addImportedDownload(*first, {"unknown", "a.dat", image, nullptr}, limit);
    {
        auto other = book::Book::open("book.sqlite");
        book::addImportedDownload(*other, {"unknown", "b.dat", points(50, 149), nullptr}, limit);
    }
    EXPECT_FALSE(first->settle());
    const book::Added added =
        book::addImportedDownload(*first, {"unknown", "a.dat", image, nullptr}, limit);
    EXPECT_EQ(added.number, 2);
    EXPECT_EQ(added.newRecords, 50);
    EXPECT_TRUE(first->settle());
    first.reset();

    EXPECT_EQ(recordCount(), 150);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), 2);
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".book.sqlite")) << entry.path();
    EXPECT_EQ(runBook({"check"}).status, 0);
}
#endif

// A full log memory (1 MiB, 32768 records) and a second download overlapping half of it: the
// book holds each record in at most 64 bytes beside the images.
TEST(BookSize, AtMost64BytesPerRecordBesideTheImages) {
    TempDir dir;
    writeBytes("full.dat", points(0, 32767));
    writeBytes("later.dat", points(16384, 49151));
    ASSERT_EQ(runBook({"import", "full.dat", "later.dat"}).status, 0);

    const std::int64_t unique = recordCount();
    const std::int64_t images = query("book.sqlite", "SELECT sum(size) FROM images");
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size("book.sqlite"));

    EXPECT_EQ(unique, 49152);
    EXPECT_LE(size - images, 64 * unique) << (size - images) / unique << " bytes per record";
}

// The book as a record source: one logger's records of a time range, in time order, each once.
TEST(BookCursor, ReadsOneLoggersRangeInTimeOrder) {
    TempDir dir;
    writeBytes("wrapped.dat", points(100, 149) + points(0, 99) + points(0, 9, 31));
    writeBytes("other.dat", points(0, 199));
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3A", "wrapped.dat"}).status, 0);
    ASSERT_EQ(runBook({"import", "--device", "11:22:33:44:55", "other.dat"}).status, 0);
    auto opened = book::Book::open("book.sqlite");
    const std::optional<std::int64_t> logger = book::loggerId(*opened, "4B:56:02:1F:3A");
    ASSERT_TRUE(logger);
    EXPECT_FALSE(book::loggerId(*opened, "00:00:00:00:00"));

    book::RecordCursor cursor(*opened, *logger, T + 5, T + 120);
    Bytes read;
    while (const std::uint8_t* record = cursor.next())
        read.insert(read.end(), record, record + records::RECORD_SIZE);

    // Records 5 to 9 twice (speeds 30 and 31, in byte order), then 10 to 120 once.
    Bytes expected;
    for (int k = 5; k <= 9; ++k)
        expected = expected + points(k, k, 30) + points(k, k, 31);
    expected = expected + points(10, 120);
    EXPECT_EQ(read, expected);
}

#ifndef _WIN32
unsigned mode(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777U : 0U;
}

TEST(BookFiles, OwnerOnly) {
    TempDir dir;
    const std::string path = "data/korvane-tools/logbook.sqlite";
    auto opened = book::Book::open(path);
    writeBytes("raw.dat", points(0, 9));
    book::addDownload(*opened, {"unknown", "raw.dat", points(0, 9), nullptr},
                      records::pointTimeLimit(kNow));

    EXPECT_EQ(mode("data"), 0700U);
    EXPECT_EQ(mode("data/korvane-tools"), 0700U);
    EXPECT_EQ(mode(path), 0600U);
    EXPECT_EQ(mode(path + "-wal"), 0600U);
    EXPECT_EQ(mode(path + "-shm"), 0600U);
    EXPECT_EQ(runBook({"backup", "copy.sqlite"}, path).status, 0);
    EXPECT_EQ(mode("copy.sqlite"), 0600U);
    // Every file that holds positions is its owner's only: images, exports, reports.
    EXPECT_EQ(runBook({"image", "1", "image.dat"}, path).status, 0);
    EXPECT_EQ(mode("image.dat"), 0600U);
    EXPECT_EQ(runBook({"export", "-f", "gpx", "-o", "trips"}, path).status, 0);
    for (const auto& entry : std::filesystem::directory_iterator("trips"))
        EXPECT_EQ(mode(entry.path().string()), 0600U) << entry.path();
    EXPECT_EQ(runBook({"report", "-o", "report"}, path).status, 0);
    EXPECT_EQ(mode("report/index.html"), 0600U);
    // The safe writer never widens an owner-only file it replaces.
    platform::SafeFile replaced;
    ASSERT_NE(replaced.open("image.dat"), nullptr);
    ASSERT_EQ(replaced.commit(), 0);
    EXPECT_EQ(mode("image.dat"), 0600U);
}

TEST(BookFiles, DefaultPlace) {
    struct Case {
        const char* kvbook;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/b/book.sqlite", "/x", "/h", "/b/book.sqlite"},
        {nullptr, "/x", "/h", "/x/korvane-tools/logbook.sqlite"},
        {"", "", "/h", "/h/.local/share/korvane-tools/logbook.sqlite"},
        {nullptr, "relative", "/h", "/h/.local/share/korvane-tools/logbook.sqlite"},
        {nullptr, nullptr, nullptr, ""},
    };
    const char* names[] = {"KVBOOK", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name))
                                          : std::nullopt);
    for (const Case& c : cases) {
        const char* values[] = {c.kvbook, c.xdg, c.home};
        for (int k = 0; k < 3; ++k) {
            if (values[k] != nullptr) {
                setenv(names[k], values[k], 1);
            } else {
                unsetenv(names[k]);
            }
        }
        EXPECT_EQ(book::defaultBookPath(), c.expected);
    }
    for (int k = 0; k < 3; ++k) {
        if (saved[static_cast<std::size_t>(k)]) {
            setenv(names[k], saved[static_cast<std::size_t>(k)]->c_str(), 1);
        } else {
            unsetenv(names[k]);
        }
    }
}
#endif

} // namespace
