// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook export: kvtrips on the book. The union of overlapping downloads exported byte for byte
// as kvtrips exports the raw.dat files, loggers kept apart, --device and --since/--until, IGC's
// logger details, FIT's sport by the logger's kind, -n and --json, an empty book; and the book read
// as a record source by offset.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "book/booksource.h"
#include "book/cursor.h"
#include "book/store.h"
#include "book/store/sqlite.h"
#include "records/time.h"
#include "tests/book_support.h"
#include "tests/trips_fit_reader.h"
#include "trips/run.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;
namespace fs = std::filesystem;

// Two logger ids that differ only in their last bytes. The IGC test expects kLoggerA's hex digits,
// without the colons, after "AXKV". The FIT test expects its last four bytes as the serial number.
constexpr const char* kLoggerA = "4B:56:02:1F:3A";
constexpr const char* kLoggerB = "4B:56:02:00:07";

// kvtrips with `args`, in process, at the tests' clock.
Outcome runTrips(std::vector<std::string> args) {
    // The clock stays fixed at kNow for the whole in-process run and is released when `clock` goes
    // out of scope on return.
    const testsupport::ScopedClock clock(kNow);
    return testsupport::runProgram("kvtrips", std::move(args), trips::run);
}

// Returns only file names, not full paths, so two folders can be compared entry by entry. A
// missing folder gives an empty list. The names are sorted because directory_iterator gives no
// fixed order.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// A parse error is only a non-fatal expectation that shows the text. The document is still
// returned, so a caller that indexes it afterwards can fail on top of this.
rapidjson::Document parsed(const std::string& text) {
    rapidjson::Document json;
    json.Parse(text.c_str());
    EXPECT_FALSE(json.HasParseError()) << text;
    return json;
}

// Points `from` to `to` of a trip starting at `start`, moving at `speed`.
Bytes pointsFrom(std::uint32_t start, int from, int to, std::uint8_t speed = 30) {
    // Concatenates the records at(start, k, speed) for k from `from` to `to`, inclusive. For
    // example, pointsFrom(T + 5000, 0, 9) gives 10 records, and to < from gives no bytes.
    Bytes out;
    for (int k = from; k <= to; ++k) {
        const Record r = at(start, k, speed);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST(BookExport, OverlappingDownloadsExportAsKvtripsExportsTheirFiles) {
    TempDir dir;
    // The second download repeats the first one's last 100 records; its own first records
    // overwrote the oldest of the logger's ring memory (newest first, then the older rest).
    writeBytes("a.dat", points(0, 199) + erased(3));
    writeBytes("b.dat", points(250, 299) + points(100, 249));
    // Both files go in under one logger, so the book holds one record set for it rather than two
    // files.
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "a.dat", "b.dat"}).status, 0);

    const Outcome book = runBook({"export", "-o", "book", "-f", "gpx,csv,geojson,kml", "--utc"});
    // The reference is kvtrips reading the same raw files, so every byte that differs must come
    // from the book's side.
    const Outcome reference =
        runTrips({"a.dat", "b.dat", "-o", "ref", "-f", "gpx,csv,geojson,kml", "--utc"});

    ASSERT_EQ(book.status, 0) << book.err;
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(book.err, "");
    const std::vector<fs::path> files = filesIn("book");
    // One trip in four formats gives exactly four files, and the reference folder must hold the
    // same names.
    ASSERT_EQ(files.size(), 4U) << book.out;
    EXPECT_EQ(files, filesIn("ref"));
    for (const fs::path& file : files) {
        const std::vector<std::uint8_t> bytes = testsupport::readBytes("book" / file);
        std::vector<std::uint8_t> expected = testsupport::readBytes("ref" / file);
        // GeoJSON carries the trip's sources: the logger, where kvtrips names its files.
        if (file.extension() == ".geojson") {
            std::string text(expected.begin(), expected.end());
            const std::string named = R"("sources":["a.dat","b.dat"])";
            ASSERT_NE(text.find(named), std::string::npos);
            // Only the first occurrence is replaced. The find above has already asserted that it
            // exists, so replace never gets npos.
            text.replace(text.find(named), named.size(), R"("sources":["4B:56:02:1F:3A"])");
            expected.assign(text.begin(), text.end());
        }
        // GPX names the program that wrote it; the files are compared without that attribute.
        if (file.extension() == ".gpx") {
            std::string text(expected.begin(), expected.end());
            // KV_PROJECT_VERSION is pasted in as a string literal, so both creators carry the
            // build's own version.
            const std::string byTrips = "creator=\"kvtrips " KV_PROJECT_VERSION "\"";
            const std::string byBook = "creator=\"kvbook " KV_PROJECT_VERSION "\"";
            ASSERT_NE(text.find(byTrips), std::string::npos);
            EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(byBook), std::string::npos);
            text.replace(text.find(byTrips), byTrips.size(), byBook);
            expected.assign(text.begin(), text.end());
        }
        // With the sources and creator swapped, what remains must match kvtrips byte for byte.
        EXPECT_EQ(bytes, expected) << file;
    }
    // The table: the logger in place of the files read, then the one trip of 300 points.
    EXPECT_NE(book.out.find(std::string(kLoggerA) + ": 9600 bytes, 300 records, 300 point records"),
              std::string::npos)
        << book.out;
    // 300 records of 32 bytes are the 9600 bytes above. A row "   1  " must appear and no row "
    // 2  ", so the overlap made no second trip.
    EXPECT_NE(book.out.find("   1  "), std::string::npos) << book.out;
    EXPECT_EQ(book.out.find("   2  "), std::string::npos) << book.out;
}

TEST(BookExport, LoggersRecordingAtTheSameTimesGiveTripsOfTheirOwn) {
    TempDir dir;
    writeBytes("a.dat", points(0, 99));
    // Logger B records at the same times as A but at speed 80. c.dat adds ten records 5000 s
    // later, which make B's second, separate trip.
    writeBytes("b.dat", points(0, 99, 80));
    writeBytes("c.dat", pointsFrom(T + 5000, 0, 9));
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "a.dat"}).status, 0);
    ASSERT_EQ(runBook({"import", "--device", kLoggerB, "b.dat", "c.dat"}).status, 0);

    struct Case {
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::uint64_t>> trips; // source, points
    };
    // Trips are numbered from 1 in the listed order. The lowercase id in the third case must still
    // select kLoggerA.
    const std::vector<Case> cases = {
        {{}, {{kLoggerA, 100}, {kLoggerB, 100}, {kLoggerB, 10}}},
        {{"--device", kLoggerB}, {{kLoggerB, 100}, {kLoggerB, 10}}},
        {{"--device", "4b:56:02:1f:3a"}, {{kLoggerA, 100}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"export", "--json", "--utc", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Each case starts from an empty output folder, so the checks on file names are not fooled
        // by an earlier case.
        fs::remove_all("out");
        const Outcome outcome = runBook(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const rapidjson::Document json = parsed(outcome.out);
        const auto& trips = json["trips"].GetArray();
        ASSERT_EQ(trips.Size(), c.trips.size()) << outcome.out;
        for (rapidjson::SizeType k = 0; k < trips.Size(); ++k) {
            EXPECT_EQ(trips[k]["number"].GetUint(), k + 1);
            ASSERT_EQ(trips[k]["sources"].Size(), 1U);
            EXPECT_EQ(trips[k]["sources"][0].GetString(), c.trips[k].first) << outcome.out;
            EXPECT_EQ(trips[k]["points"].GetUint64(), c.trips[k].second) << outcome.out;
        }
        // Two trips that start together are named apart, as kvtrips names them.
        if (c.options.empty()) {
            // A's and B's first trips start in the same second; the second file gets the "-2"
            // suffix instead of overwriting the first.
            EXPECT_TRUE(fs::exists("out/2025-06-14_06-10-00.gpx"));
            EXPECT_TRUE(fs::exists("out/2025-06-14_06-10-00-2.gpx"));
            EXPECT_TRUE(fs::exists("out/index.html"));
        }
    }

    // An unknown logger fails with status 1 and names it. A malformed id fails with status 2.
    // Neither run creates the output folder.
    const Outcome unknown = runBook({"export", "--device", "00:00:00:00:01", "-o", "none"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "kvbook: the book holds no logger 00:00:00:00:01\n");
    EXPECT_EQ(runBook({"export", "--device", "4B-56", "-o", "none"}).status, 2);
    EXPECT_FALSE(fs::exists("none"));
}

TEST(BookExport, SinceAndUntilSelectWholeTrips) {
    TempDir dir;
    // Three trips an hour apart, 100 points each, the middle one 2000 s long (a record every
    // 20 s: the gap rule, not the window, decides where it ends).
    Bytes middle;
    // One record every 20 s from T + 3600 makes the middle trip span T + 3600 to T + 5580.
    for (int k = 0; k < 100; ++k) {
        const Record r = at(T + 3600, k * 20);
        middle.insert(middle.end(), r.begin(), r.end());
    }
    writeBytes("raw.dat", points(0, 99) + middle + pointsFrom(T + 9000, 0, 99));
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "raw.dat"}).status, 0);

    records::LocalClock utc(true);
    auto when = [&utc](std::uint32_t seconds) { return records::isoTime(seconds, utc); };
    struct Case {
        std::vector<std::string> options;
        std::vector<std::uint32_t> starts; // of the trips exported
    };
    // The cases show that a trip is kept when since <= start < until. --since T + 4000 drops the
    // middle trip, though it runs to T + 5580. --until T + 3600 drops the trip starting at T +
    // 3600, and --until T + 3601 keeps it.
    const std::vector<Case> cases = {
        {{"--since", when(T + 3600), "--until", when(T + 3601)}, {T + 3600}},
        {{"--since", when(T + 50)}, {T + 3600, T + 9000}},
        {{"--since", when(T + 4000)}, {T + 9000}},
        {{"--until", when(T + 3650)}, {T, T + 3600}},
        {{"--until", when(T + 3600)}, {T}},
        {{"--since", when(T + 3601), "--until", when(T + 9000)}, {}},
        {{"--since", when(T + 20000)}, {}},
    };
    for (const Case& c : cases) {
        // -n makes this a dry run, and kvtrips gets the same options on the raw file as the
        // reference.
        std::vector<std::string> args{"export", "--json", "--utc", "-n"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome book = runBook(args);
        std::vector<std::string> tripsArgs{"raw.dat", "--json", "--utc", "-n"};
        tripsArgs.insert(tripsArgs.end(), c.options.begin(), c.options.end());
        const Outcome reference = runTrips(tripsArgs);
        ASSERT_EQ(book.status, 0) << book.err;
        const rapidjson::Document json = parsed(book.out);
        const rapidjson::Document expected = parsed(reference.out);
        const auto& trips = json["trips"].GetArray();
        ASSERT_EQ(trips.Size(), c.starts.size()) << c.options.front() << "\n" << book.out;
        ASSERT_EQ(expected["trips"].Size(), c.starts.size());
        for (rapidjson::SizeType k = 0; k < trips.Size(); ++k) {
            EXPECT_EQ(trips[k]["start_epoch"].GetUint(), c.starts[k]);
            // Whole trips: the same figures as kvtrips finds in the whole file.
            for (const char* key : {"number", "end_epoch", "points", "distance_m"})
                EXPECT_TRUE(trips[k][key] == expected["trips"][k][key]) << key;
        }
    }
}

TEST(BookExport, IgcCarriesTheLoggersIdAndName) {
    TempDir dir;
    writeBytes("raw.dat", points(0, 99));
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "raw.dat"}).status, 0);
    // The logger's name, hardware and software are written straight into the loggers table, since
    // these IGC header fields come from there.
    ASSERT_EQ(query("book.sqlite", "UPDATE loggers SET name = 'D-KVBK', hardware = '2.8', "
                                   "software = '1.14'"),
              0);

    struct Case {
        std::vector<std::string> options;
        std::string gliderId;
    };
    // Without --glider-id, the glider id is the logger's name; the option overrides it.
    const std::vector<Case> cases = {
        {{}, "HFGIDGLIDERID:D-KVBK\r\n"},
        {{"--glider-id", "OE-5678", "--pilot", "Ann"}, "HFGIDGLIDERID:OE-5678\r\n"},
    };
    for (const Case& c : cases) {
        // -q must leave standard output empty, which the check below confirms.
        std::vector<std::string> args{"export", "-f", "igc", "--utc", "-q", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome outcome = runBook(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        const std::vector<std::uint8_t> bytes =
            testsupport::readBytes("out/2025-06-14_06-10-00.igc");
        const std::string igc(bytes.begin(), bytes.end());
        // rfind from position 0 tests that the file starts with this A record.
        EXPECT_EQ(igc.rfind("AXKV4B56021F3A\r\n", 0), 0U) << igc.substr(0, 40);
        EXPECT_NE(igc.find(c.gliderId), std::string::npos);
        EXPECT_NE(igc.find("HFRFWFIRMWAREVERSION:1.14\r\n"), std::string::npos);
        EXPECT_NE(igc.find("HFRHWHARDWAREVERSION:2.8\r\n"), std::string::npos);
    }
}

TEST(BookExport, FitNamesTheSportOfTheLoggersKind) {
    TempDir dir;
    writeBytes("raw.dat", points(0, 99));
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "raw.dat"}).status, 0);
    const struct {
        const char* kind;
        std::uint64_t sport;
    } cases[] = {{"aircraft", 20}, {"vehicle", 24}};
    for (const auto& c : cases) {
        // The kind is changed before each export, and the same file in "out" is overwritten each
        // time.
        ASSERT_EQ(runBook({"device", kLoggerA, "--kind", c.kind}).status, 0);
        const Outcome outcome = runBook({"export", "-f", "fit", "--utc", "-q", "-o", "out"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::uint8_t> bytes =
            testsupport::readBytes("out/2025-06-14_06-10-00.fit");
        const fitreader::File fit = fitreader::read(std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(fit.error, "");
        // The 100 point records plus 6 other messages. Message 104 has global number 18, the FIT
        // session message, and its field 5 is the sport.
        ASSERT_EQ(fit.messages.size(), 100U + 6U);
        EXPECT_EQ(fit.messages[0].fields.at(3), 0x56021F3AU); // the logger's serial number
        EXPECT_EQ(fit.messages[104].global, 18U);
        EXPECT_EQ(fit.messages[104].fields.at(5), c.sport) << c.kind;
    }
}

TEST(BookExport, DryRunJsonAndAnEmptyBook) {
    TempDir dir;
    // An empty book prints "No trip found." and exits 0 without creating the output folder; the
    // JSON form lists no trips.
    const Outcome empty = runBook({"export", "-o", "out"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "No trip found.\n");
    EXPECT_FALSE(fs::exists("out"));
    const Outcome emptyJson = runBook({"export", "--json", "-o", "out"});
    EXPECT_EQ(emptyJson.status, 0);
    const rapidjson::Document none = parsed(emptyJson.out);
    EXPECT_EQ(none["trips"].Size(), 0U);
    EXPECT_FALSE(fs::exists("out"));

    writeBytes("raw.dat", points(0, 99));
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "raw.dat"}).status, 0);
    // The dry run writes nothing. Its table is compared with kvtrips' from the first newline on,
    // since only the first line names the source differently.
    const Outcome dry = runBook({"export", "-n", "-o", "out", "--utc"});
    const Outcome dryTrips = runTrips({"raw.dat", "-n", "-o", "out", "--utc"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_FALSE(fs::exists("out"));
    // The same table but for the first line, which names the logger instead of the file.
    ASSERT_NE(dry.out.find('\n'), std::string::npos);
    EXPECT_EQ(dry.out.substr(dry.out.find('\n')), dryTrips.out.substr(dryTrips.out.find('\n')));

    const Outcome json = runBook({"export", "--json", "-o", "out", "--utc"});
    ASSERT_EQ(json.status, 0) << json.err;
    const rapidjson::Document doc = parsed(json.out);
    EXPECT_EQ(doc["version"].GetInt(), 1);
    ASSERT_EQ(doc["inputs"].Size(), 1U);
    EXPECT_STREQ(doc["inputs"][0]["path"].GetString(), kLoggerA);
    ASSERT_EQ(doc["trips"].Size(), 1U);
    // Without -f, each trip gets exactly one file, the GPX checked below.
    EXPECT_EQ(doc["trips"][0]["files"].MemberCount(), 1U);
    EXPECT_TRUE(doc["report"].IsString());
    EXPECT_TRUE(fs::exists("out/2025-06-14_06-10-00.gpx"));
}

// The source hands out record k of the logger at offset 32k, wherever a read starts, and a read
// far into the records starts from a checkpoint instead of the first record.
TEST(BookExport, SourceReadsAnyOffsetThroughCheckpoints) {
    TempDir dir;
    constexpr int kCount = 5000;
    writeBytes("raw.dat", points(0, kCount - 1));
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "raw.dat"}).status, 0);
    const std::unique_ptr<book::Book> opened = book::Book::open("book.sqlite");
    const std::int64_t logger = book::loggerId(*opened, kLoggerA).value();
    const Bytes all = points(0, kCount - 1);

    // The source covers times T to T + kCount, which holds all 5000 records, or 5000 * 32 bytes.
    book::BookSource source(opened->db(), logger, T, T + kCount);
    ASSERT_EQ(source.size(), all.size());
    std::vector<std::uint8_t> buffer(64 * 1024);
    // The first read learns every checkpoint.
    for (std::uint64_t at = 0; at < all.size();) {
        int error = 0;
        const std::size_t got = source.read(at, buffer, error);
        ASSERT_GT(got, 0U);
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<long>(got),
                               all.begin() + static_cast<long>(at)));
        at += got;
    }
    struct Case {
        std::uint64_t record;
        std::size_t records;
    };
    for (const Case c : {Case{4500, 10}, Case{0, 1}, Case{1023, 2}, Case{1024, 1},
                         Case{kCount - 1, 5}, Case{3000, 1500}, Case{kCount, 1}}) {
        const std::uint64_t before = source.queriesStarted();
        int error = 0;
        std::vector<std::uint8_t> part(c.records * records::RECORD_SIZE);
        const std::size_t got = source.read(c.record * records::RECORD_SIZE, part, error);
        // The expected count is clipped at the end. For example, record 4999 with 5 asked gives 1
        // record, and record 5000 gives none.
        const std::uint64_t expected =
            std::min<std::uint64_t>(c.records, kCount - std::min<std::uint64_t>(c.record, kCount));
        ASSERT_EQ(got, expected * records::RECORD_SIZE) << c.record;
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + static_cast<long>(got),
                               all.begin() + static_cast<long>(c.record * records::RECORD_SIZE)))
            << c.record;
        // Each read may start at most one new query, so a seek does not re-query record by record.
        EXPECT_LE(source.queriesStarted() - before, 1U);
    }
    // After all these reads, changed() reports nothing, as expected from reading without writing.
    EXPECT_EQ(source.changed(), "");

    // SQLite's own work, counted in virtual machine steps: a seek just past a checkpoint near the
    // end costs less than reading the first 100 records, so it does not pass over the records
    // before that checkpoint.
    std::uint64_t steps = 0;
    // The dynamic_cast throws if the book's database is not the SQLite one, since the handle is
    // needed for the progress handler.
    sqlite3* const handle = dynamic_cast<book::SqliteDatabase&>(opened->db()).handle();
    // With N = 1, the callback runs on each virtual machine instruction. Returning 0 lets the
    // statement continue.
    sqlite3_progress_handler(
        handle, 1,
        [](void* count) {
            ++*static_cast<std::uint64_t*>(count);
            return 0;
        },
        &steps);
    // The counter is reset before each read, so each result covers only that read.
    auto stepsOf = [&](std::uint64_t record, std::size_t records) {
        steps = 0;
        int error = 0;
        std::vector<std::uint8_t> part(records * records::RECORD_SIZE);
        EXPECT_EQ(source.read(record * records::RECORD_SIZE, part, error), part.size());
        return steps;
    };
    const std::uint64_t seek = stepsOf(4 * book::BookSource::kCheckpointEvery + 4, 10);
    const std::uint64_t fromStart = stepsOf(0, 100);
    // The handler is removed before `steps` goes out of scope, so later statements cannot write
    // through its pointer.
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    EXPECT_LT(seek, fromStart);
    // A nonzero count shows the handler really counted the seek, so the comparison above is not
    // between two zeros.
    EXPECT_GT(seek, 0U);
}

} // namespace
