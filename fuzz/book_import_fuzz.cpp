// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: kvbook import of arbitrary bytes as a download. The input's first byte chooses
// --force (bit 0) and a book that already holds the demo log (bit 1); the rest is the file. The
// book is a file below TMPDIR (in memory where fuzz/run.sh can), copied afresh from a kept book
// for each input. Whatever the bytes, kvbook ends with 0 or 1 and its own error lines, and the book
// stays sound: SQLite finds no damage, every record is a record long, the downloads account for
// every record, and a failed import adds nothing.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "book/run.h"
#include "fuzz/fuzz_support.h"
#include "records/record.h"
#include "sim/sim.h"

namespace {

constexpr const char* TARGET = "book_import_fuzz";
constexpr const char* BOOK = "book.kvbook";
constexpr const char* DOWNLOAD = "raw.dat";

// The kept books, a new empty one and one that holds the demo log, with what each holds.
struct Counts {
    std::int64_t downloads = 0;
    std::int64_t records = 0;
    std::int64_t images = 0;
};
struct KeptBook {
    std::vector<std::uint8_t> bytes;
    Counts counts;
};
KeptBook emptyBook;
KeptBook demoBook;

void check(bool condition, const char* what) {
    fuzzsupport::check(condition, TARGET, what);
}

struct Outcome {
    int status = 0;
    std::string err;
};

Outcome runKvbook(std::vector<std::string> args) {
    args.insert(args.begin(), {"kvbook", "--book", BOOK});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    fuzzsupport::Output out;
    fuzzsupport::Output err;
    const int status =
        book::run(static_cast<int>(args.size()), argv.data(), out.stream(), err.stream());
    return {status, err.text()};
}

class Reader {
  public:
    Reader() {
        // Read and write, as kvbook opens it: a book in WAL mode may need its -shm made.
        check(sqlite3_open_v2(BOOK, &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK,
              "the book opens");
    }
    ~Reader() { sqlite3_close(db_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The first column of the first row of `sql` as text ("" for no row).
    std::string text(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK,
              "a check's query is prepared");
        std::string value;
        const int step = sqlite3_step(statement);
        check(step == SQLITE_ROW || step == SQLITE_DONE, "a check's query runs");
        if (step == SQLITE_ROW) {
            const unsigned char* column = sqlite3_column_text(statement, 0);
            if (column != nullptr) value = reinterpret_cast<const char*>(column);
        }
        sqlite3_finalize(statement);
        return value;
    }
    std::int64_t integer(const char* sql) { return std::atoll(text(sql).c_str()); }

  private:
    sqlite3* db_ = nullptr;
};

// Checks that the book is sound and returns what it holds.
Counts checkBook() {
    Reader book;
    check(book.text("PRAGMA integrity_check") == "ok", "integrity_check finds no damage");
    check(book.text("PRAGMA foreign_key_check").empty(), "every reference is held");
    check(book.integer("SELECT count(*) FROM records WHERE length(bytes) != 32") == 0,
          "every record is 32 bytes");
    check(book.integer("SELECT count(*) FROM images WHERE length(data) != size") == 0,
          "every image is its size");
    check(book.integer("SELECT count(*) FROM downloads WHERE records <= 0 OR new_records < 0 OR "
                       "new_records > records") == 0,
          "a download's new records are some of its records");
    Counts counts;
    counts.downloads = book.integer("SELECT count(*) FROM downloads");
    counts.records = book.integer("SELECT count(*) FROM records");
    counts.images = book.integer("SELECT count(*) FROM images");
    // Records only come in with downloads, each the first time the book sees it.
    check(book.integer("SELECT coalesce(sum(new_records), 0) FROM downloads") == counts.records,
          "the downloads' new records are the book's records");
    check(book.integer("SELECT count(*) FROM flights WHERE end_time < start_time") == 0,
          "flights end after they start");
    return counts;
}

void checkErrorLines(const std::string& err) {
    std::size_t start = 0;
    while (start < err.size()) {
        check(err.compare(start, 8, "kvbook: ") == 0, "each error line is kvbook's");
        const std::size_t end = err.find('\n', start);
        check(end != std::string::npos, "each error line ends");
        start = end + 1;
    }
}

std::vector<fuzzsupport::Seed> seeds() {
    const std::vector<std::uint8_t> demo = sim::demoLog();
    const auto slice = [&demo](std::uint8_t mode, std::size_t from, std::size_t size) {
        std::vector<std::uint8_t> seed{mode};
        seed.insert(seed.end(), demo.begin() + static_cast<std::ptrdiff_t>(from),
                    demo.begin() + static_cast<std::ptrdiff_t>(from + size));
        return seed;
    };
    std::vector<std::uint8_t> erased(1 + 4096, 0xFF);
    erased[0] = 0;
    std::vector<std::uint8_t> damaged = slice(1, 0, 8192);
    for (std::size_t k = 5; k < damaged.size(); k += 97)
        damaged[k] ^= 0x5A;
    return {{"empty", {}},
            {"mode-only", {3}},
            {"part-record", slice(0, 0, records::RECORD_SIZE - 1)},
            {"one-record", slice(0, 0, records::RECORD_SIZE)},
            {"erased", erased},
            {"demo-start", slice(0, 0, 16384)},
            {"demo-start-forced-into-demo", slice(3, 0, 16384)},
            {"demo-later-into-demo", slice(2, 65536, 12288)},
            {"demo-with-trailing-bytes", slice(0, 4096, 4096 + 17)},
            {"demo-damaged-forced", damaged}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    fuzzsupport::enterScratchDirectory(TARGET);
    fuzzsupport::writeSeedsIfAsked(seeds);
    check(runKvbook({"downloads"}).status == 0, "a new book is made");
    emptyBook = {fuzzsupport::readBytes(BOOK), checkBook()};
    const std::vector<std::uint8_t> demo = sim::demoLog();
    fuzzsupport::writeBytes(DOWNLOAD, demo.data(), demo.size());
    check(runKvbook({"import", DOWNLOAD}).status == 0, "the demo log is imported");
    demoBook = {fuzzsupport::readBytes(BOOK), checkBook()};
    check(!emptyBook.bytes.empty() && demoBook.counts.records > 0, "the kept books are read");
    fuzzsupport::removeAllBut({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t mode = size == 0 ? 0 : bytes[0];
    const bool force = (mode & 1U) != 0;
    const KeptBook& kept = (mode & 2U) != 0 ? demoBook : emptyBook;
    const Counts& before = kept.counts;
    fuzzsupport::removeAllBut({});
    fuzzsupport::writeBytes(BOOK, kept.bytes.data(), kept.bytes.size());
    fuzzsupport::writeBytes(DOWNLOAD, size == 0 ? bytes : bytes + 1, size == 0 ? 0 : size - 1);

    std::vector<std::string> args{"import"};
    if (force) args.emplace_back("--force");
    args.emplace_back(DOWNLOAD);
    const Outcome outcome = runKvbook(args);
    check(outcome.status == 0 || outcome.status == 1, "kvbook ends with 0 or 1");
    checkErrorLines(outcome.err);
    const Counts after = checkBook();
    if (outcome.status == 1) {
        check(!outcome.err.empty(), "a failure is said");
        check(after.downloads == before.downloads && after.records == before.records &&
                  after.images == before.images,
              "a failed import adds nothing");
    } else {
        check(after.downloads == before.downloads + 1, "an import adds one download");
        check(after.records >= before.records && after.images >= before.images,
              "an import takes nothing away");
    }
    return 0;
}
