// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook import and downloads: each record once per logger, each image once, bad files named,
// the logger chosen by --device or by what the book holds.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <random>

#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

TEST(BookImport, SameFileTwiceAddsNoRecordAndKeepsOneImage) {
    TempDir dir;
    writeBytes("raw.dat", points(0, 99) + erased(20));

    const Outcome first = runBook({"import", "raw.dat"});
    const Outcome second = runBook({"import", "raw.dat"});
    const Outcome list = runBook({"downloads", "--json"});

    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(recordCount(), 100);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), 1);
    ASSERT_EQ(list.status, 0);
    rapidjson::Document json;
    json.Parse(list.out.c_str());
    ASSERT_FALSE(json.HasParseError()) << list.out;
    EXPECT_EQ(json["version"].GetInt(), 1);
    const auto& rows = json["downloads"].GetArray();
    ASSERT_EQ(rows.Size(), 2U);
    EXPECT_EQ(rows[0]["number"].GetInt(), 1);
    EXPECT_STREQ(rows[0]["added"].GetString(), "2025-12-12T12:00:00Z");
    EXPECT_STREQ(rows[0]["device"].GetString(), "unknown");
    EXPECT_STREQ(rows[0]["source"].GetString(), "raw.dat");
    EXPECT_EQ(rows[0]["records"].GetInt(), 100);
    EXPECT_EQ(rows[0]["new_records"].GetInt(), 100);
    EXPECT_EQ(rows[1]["records"].GetInt(), 100);
    EXPECT_EQ(rows[1]["new_records"].GetInt(), 0);
    EXPECT_STREQ(rows[0]["sha256"].GetString(), rows[1]["sha256"].GetString());
    EXPECT_EQ(std::string(rows[0]["sha256"].GetString()).size(), 64U);

    const Outcome text = runBook({"downloads"});
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2);
}

// Downloads that share records give their union: overlaps, the same records in another order
// (a wrapped log memory whose newest records overwrote the oldest), records of equal time with
// other bytes, and records that are no point records.
struct UnionCase {
    const char* name;
    std::vector<Bytes> files;
    std::int64_t records;
};

class BookUnion : public ::testing::TestWithParam<UnionCase> {};

TEST_P(BookUnion, RecordsAreTheUnion) {
    TempDir dir;
    std::vector<std::string> args{"import"};
    for (std::size_t k = 0; k < GetParam().files.size(); ++k) {
        const std::string name = "raw" + std::to_string(k) + ".dat";
        writeBytes(name, GetParam().files[k]);
        args.push_back(name);
    }
    const Outcome outcome = runBook(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(recordCount(), GetParam().records);
    EXPECT_EQ(query("book.sqlite", "SELECT sum(new_records) FROM downloads"), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookUnion,
    ::testing::Values(
        UnionCase{"Overlap", {points(0, 99) + erased(5), points(50, 149)}, 150},
        UnionCase{"Contained", {points(0, 149), points(20, 40)}, 150},
        UnionCase{"Wrapped", {points(0, 99) + erased(50), points(100, 149) + points(50, 99)}, 150},
        UnionCase{
            "WrappedTwice",
            {points(100, 149) + points(50, 99), points(150, 199) + points(100, 149), points(0, 99)},
            200},
        UnionCase{"EqualTimeOtherBytes", {points(0, 9, 30), points(0, 9, 31)}, 20},
        UnionCase{"EqualTimeOtherBytesInOneFile", {points(0, 9, 31) + points(0, 9, 30)}, 20},
        // Hundreds of new records among known ones: the book writes records many at a time.
        UnionCase{"ManyNewAmongKnown",
                  {points(0, 199), points(100, 329) + points(0, 9, 31) + points(150, 160)},
                  340},
        UnionCase{"DuplicatesInOneFile", {points(0, 9) + points(0, 9)}, 10}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BookImport, BadFilesAreNamedAndTheOthersAdded) {
    TempDir dir;
    testsupport::writeFile("empty.dat", "");
    writeBytes("erased.dat", erased(100));
    testsupport::writeFile("text.dat", std::string(4000, 'x'));
    writeBytes("good.dat", points(0, 9));
    writeBytes("late.dat", points(20, 29));
    std::filesystem::create_directory("folder.dat");

    const Outcome outcome = runBook({"import", "empty.dat", "missing.dat", "good.dat", "erased.dat",
                                     "text.dat", "folder.dat", "late.dat"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "kvbook: empty.dat holds no point record (it is empty); nothing was added\n"
              "kvbook: cannot read missing.dat: No such file or directory\n"
              "kvbook: erased.dat holds no point record (not a log of the logger); nothing was "
              "added\n"
              "kvbook: text.dat holds no point record (not a log of the logger); nothing was "
              "added\n"
              "kvbook: cannot read folder.dat: Is a directory\n");
    EXPECT_EQ(recordCount(), 20);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), 2);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), 2);
}

// Only a logger's download goes in: the real shapes of one are taken, junk is refused with its
// reason (and nothing of it added) while the good file of the same command goes in, and --force
// takes a refused file that holds point records.
struct ShapeCase {
    const char* name;
    Bytes (*make)();
    bool taken;
};

Bytes damaged() {
    Bytes image = points(0, 99);
    std::mt19937 random(7);
    for (int k : {10, 11, 40, 77, 90})
        for (std::size_t b = 0; b < 32; ++b)
            image[static_cast<std::size_t>(k) * 32 + b] = static_cast<std::uint8_t>(random());
    return image;
}

Bytes randomBytes() {
    std::mt19937 random(1);
    Bytes bytes(256 * 1024);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Point records whose positions are far off the Earth, or whose times jump about.
Bytes crafted(bool placed) {
    Bytes out;
    std::mt19937 random(3);
    for (int k = 0; k < 200; ++k) {
        analysistest::Stored s;
        s.time = placed ? T + static_cast<std::uint32_t>(random() % 100000U)
                        : T + static_cast<std::uint32_t>(k);
        if (!placed) s.lat = 0x7F800000; // infinity
        const Record r = analysistest::bytesOf(s);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

class BookShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BookShapes, OnlyALoggersDownloadGoesIn) {
    TempDir dir;
    writeBytes("file.dat", GetParam().make());
    writeBytes("good.dat", points(5000, 5009));

    const Outcome outcome = runBook({"import", "file.dat", "good.dat"});

    const std::int64_t goodOnly = 10;
    if (GetParam().taken) {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_GT(recordCount(), goodOnly);
        return;
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("kvbook: file.dat ", 0), 0U) << outcome.err;
    EXPECT_NE(outcome.err.find("nothing was added"), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    EXPECT_EQ(recordCount(), goodOnly);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), 1);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookShapes,
    ::testing::Values(
        ShapeCase{"FullImage", [] { return points(0, 32767); }, true},
        ShapeCase{"NewLoggerMostlyErased", [] { return points(0, 9) + erased(32758); }, true},
        ShapeCase{"ShortDownload", [] { return points(0, 2); }, true},
        ShapeCase{"WrappedMemory", [] { return points(100, 149) + points(0, 99) + erased(50); },
                  true},
        ShapeCase{"PartFileCutInARecord", [] { return points(0, 99) + Bytes(7, 0x01); }, true},
        ShapeCase{"FewDamagedRecords", damaged, true}, ShapeCase{"RandomBytes", randomBytes, false},
        ShapeCase{"ABook", [] { return testsupport::readBytes(KV_TEST_DATA "/book_v2.sqlite"); },
                  false},
        // The first 512 KiB of kvbook itself: a sanitizer build's program is larger than any log
        // image, which a size check refuses before the records are judged.
        ShapeCase{"AProgram",
                  [] {
                      Bytes program = testsupport::readBytes(KVBOOK);
                      program.resize(std::min<std::size_t>(program.size(), 512 * 1024));
                      return program;
                  },
                  false},
        ShapeCase{"AText",
                  [] {
                      std::string text;
                      for (int k = 0; k < 400; ++k)
                          text += "line " + std::to_string(k) + " of a text\n";
                      return Bytes(text.begin(), text.end());
                  },
                  false},
        ShapeCase{"PositionsOffTheEarth", [] { return crafted(false); }, false},
        ShapeCase{"TimesJumpingAbout", [] { return crafted(true); }, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BookImport, KvbooksOwnImageAndForcedFilesGoIn) {
    TempDir dir;
    writeBytes("raw.dat", points(100, 149) + points(0, 99));
    ASSERT_EQ(runBook({"import", "raw.dat"}, "first.sqlite").status, 0);
    ASSERT_EQ(runBook({"image", "1", "image.dat"}, "first.sqlite").status, 0);
    EXPECT_EQ(runBook({"import", "image.dat"}).status, 0);
    EXPECT_EQ(recordCount(), 150);

    writeBytes("odd.dat", crafted(true));
    const Outcome refused = runBook({"import", "odd.dat"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("(--force adds it anyway)"), std::string::npos) << refused.err;
    const Outcome forced = runBook({"import", "--force", "odd.dat"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_GT(recordCount(), 150);
}

// Without --device: the book's only logger; "unknown" in a book without one; a usage error when
// the book holds several. --device names a logger of its own, written as its card shows it.
struct DeviceCase {
    const char* name;
    std::vector<std::string> before; // --device of earlier imports, "" for none
    std::vector<std::string> option; // --device of this import
    int status;
    const char* device; // the logger of this import's records, when added
};

class BookDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(BookDevice, ChoosesTheLogger) {
    TempDir dir;
    writeBytes("old.dat", points(0, 9));
    writeBytes("new.dat", points(100, 109));
    for (const std::string& device : GetParam().before) {
        std::vector<std::string> args{"import", "old.dat"};
        if (!device.empty()) args.insert(args.end(), {"--device", device});
        ASSERT_EQ(runBook(args).status, 0);
    }
    const std::int64_t before = recordCount();
    std::vector<std::string> args{"import"};
    args.insert(args.end(), GetParam().option.begin(), GetParam().option.end());
    args.push_back("new.dat");

    const Outcome outcome = runBook(args);

    EXPECT_EQ(outcome.status, GetParam().status) << outcome.err;
    if (GetParam().status != 0) {
        EXPECT_EQ(recordCount(), before);
        EXPECT_NE(outcome.err.find("(see kvbook --help)"), std::string::npos) << outcome.err;
        return;
    }
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM records r JOIN loggers l ON l.id = "
                                   "r.logger WHERE r.time >= " +
                                       std::to_string(T + 100) + " AND l.device_id = '" +
                                       GetParam().device + "'"),
              10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookDevice,
    ::testing::Values(
        DeviceCase{"EmptyBook", {}, {}, 0, "unknown"},
        DeviceCase{"OnlyUnknown", {""}, {}, 0, "unknown"},
        DeviceCase{"OnlyOne", {"4B:56:02:1F:3A"}, {}, 0, "4B:56:02:1F:3A"},
        DeviceCase{"Several", {"4B:56:02:1F:3A", "11:22:33:44:55"}, {}, 2, ""},
        DeviceCase{"NamedAmongSeveral",
                   {"4B:56:02:1F:3A", "11:22:33:44:55"},
                   {"--device", "11:22:33:44:55"},
                   0,
                   "11:22:33:44:55"},
        DeviceCase{"LowerCase", {}, {"--device", "4b:56:02:1f:3a"}, 0, "4B:56:02:1F:3A"},
        DeviceCase{"NewBesideUnknown", {""}, {"--device", "4B:56:02:1F:3A"}, 0, "4B:56:02:1F:3A"},
        DeviceCase{"BadId", {}, {"--device", "4B-56-02"}, 2, ""},
        DeviceCase{"BadHex", {}, {"--device", "4G:56:02:1F:3A"}, 2, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BookImage, WrittenBackByteForByte) {
    TempDir dir;
    const Bytes first = points(0, 99) + erased(3) + Bytes{0x01, 0x02, 0x03}; // a cut record too
    const Bytes second = points(200, 299);
    writeBytes("first.dat", first);
    writeBytes("second.dat", second);
    ASSERT_EQ(runBook({"import", "first.dat", "second.dat"}).status, 0);

    EXPECT_EQ(runBook({"image", "1", "one.dat"}).status, 0);
    EXPECT_EQ(runBook({"image", "2", "two.dat"}).status, 0);
    testsupport::writeFile("replaced.dat", "old");
    EXPECT_EQ(runBook({"image", "1", "replaced.dat"}).status, 0);
    const Outcome missing = runBook({"image", "3", "three.dat"});

    EXPECT_EQ(testsupport::readBytes("one.dat"), first);
    EXPECT_EQ(testsupport::readBytes("two.dat"), second);
    EXPECT_EQ(testsupport::readBytes("replaced.dat"), first);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kvbook: download 3 does not exist; the book holds 1 to 2\n");
    EXPECT_FALSE(std::filesystem::exists("three.dat"));
    // Out of range: what the book holds, never the number as a float of 300 digits.
    for (const char* number : {"0", "1e300", "99999999999999999999999"}) {
        const Outcome wrong = runBook({"image", number, "zero.dat"});
        EXPECT_EQ(wrong.status, 1) << number;
        EXPECT_EQ(wrong.err, std::string("kvbook: download ") + number +
                                 " does not exist; the book holds 1 to 2\n");
    }
}

// Taking downloads out: each record that no remaining download holds goes with them, the image
// stays while another download shares it, the flights follow, and a number is never reused.
TEST(BookDownloads, RemoveTakesOutWhatNoOtherDownloadHolds) {
    TempDir dir;
    writeBytes("a.dat", points(0, 99));
    writeBytes("b.dat", points(50, 149));
    ASSERT_EQ(runBook({"import", "a.dat", "b.dat", "a.dat"}).status, 0);
    ASSERT_EQ(recordCount(), 150);
    const std::string lastFlightEnd = "SELECT max(end_time) FROM flights";
    EXPECT_EQ(query("book.sqlite", lastFlightEnd), T + 149);

    const Outcome dry = runBook({"downloads", "remove", "-n", "2"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Download 2 would go: 50 records and its image\n");
    EXPECT_EQ(recordCount(), 150);

    const Outcome removed = runBook({"downloads", "remove", "2"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(recordCount(), 100);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), 1);
    EXPECT_EQ(query("book.sqlite", lastFlightEnd), T + 99);

    const Outcome again = runBook({"downloads", "remove", "2"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "kvbook: download 2 does not exist; the book holds 1, 3\n");

    // Download 3 is the same image as 1: its records stay with it, and so does the image.
    const Outcome shared = runBook({"downloads", "remove", "1"});
    EXPECT_EQ(shared.out, "Download 1 removed: 0 records; its image stays (shared)\n");
    EXPECT_EQ(recordCount(), 100);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), 1);

    // One bad number takes nothing out.
    EXPECT_EQ(runBook({"downloads", "remove", "3", "7"}).status, 1);
    EXPECT_EQ(recordCount(), 100);
    ASSERT_EQ(runBook({"downloads", "remove", "3"}).status, 0);
    EXPECT_EQ(recordCount(), 0);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM flights"), 0);
    const Outcome later = runBook({"import", "b.dat"});
    EXPECT_EQ(later.out.rfind("Download 4: ", 0), 0U) << later.out;
}

} // namespace
