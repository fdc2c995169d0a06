// SPDX-License-Identifier: GPL-2.0-or-later
// The flights of an import computed from the download in memory (where the book held none of the
// logger's records over its time range) are the flights that computing them from the book's
// records gives: every row of flights, flight_engine and exceedances the same.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "book/logbook.h"
#include "book/store.h"
#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

constexpr const char* kLogger = "4B:56:02:1F:3A";

// Every row of `table` but its id, in the order of `order`, one line each.
std::string rows(const std::string& table, const std::string& order) {
    sqlite3* db = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open_v2("book.sqlite", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT * FROM " + table + " ORDER BY " + order;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int k = 0; k < sqlite3_column_count(statement); ++k) {
            if (std::string(sqlite3_column_name(statement, k)) == "id") continue;
            const unsigned char* text = sqlite3_column_text(statement, k);
            out += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
            out += '|';
        }
        out += '\n';
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

std::string computed() {
    return rows("flights", "logger, start_time, kind") +
           rows("flight_engine", "logger, flight_start") +
           rows("exceedances", "logger, flight_start, parameter, start");
}

// Reads the same rows as they come out of the book's records.
std::string recomputed() {
    const std::unique_ptr<book::Book> opened = book::Book::open("book.sqlite");
    book::Transaction transaction(opened->db());
    book::recomputeAllFlights(opened->db());
    transaction.commit();
    return computed();
}

Bytes part(const Bytes& bytes, int from, int to) {
    return Bytes(bytes.begin() + from * 32, bytes.begin() + (to + 1) * 32);
}

// Downloads imported one after the other into a new book.
struct SourceCase {
    const char* name;
    std::vector<Bytes> files;
};

class BookFlightSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(BookFlightSource, MemoryGivesTheBooksFlights) {
    TempDir dir;
    // An engine limit that the circuits pass, so that their exceedances are compared too: set
    // on the logger that a record of the day before made.
    writeBytes("before.dat", innsbruckCircuit(T - 86400, 0, 0));
    ASSERT_EQ(runBook({"import", "--device", kLogger, "before.dat"}).status, 0);
    const Outcome limit = runBook(
        {"limits", "--device", kLogger, "set", "rpm", "--max", "1500", "--from", "2020-01-01"});
    ASSERT_EQ(limit.status, 0) << limit.err;
    for (const Bytes& file : GetParam().files) {
        writeBytes("raw.dat", file);
        ASSERT_EQ(runBook({"import", "--device", kLogger, "raw.dat"}).status, 0);
    }
    const std::string fromImports = computed();
    EXPECT_NE(fromImports.find("|rpm|"), std::string::npos) << fromImports;
    EXPECT_EQ(fromImports, recomputed());
}

const Bytes kCircuit = innsbruckCircuit(T);
const Bytes kLater = innsbruckCircuit(T + 7200);
// Two records of one second that differ: the book keeps both, ordered by their bytes.
const Bytes kTwin = [] {
    Bytes twin = part(kCircuit, 300, 300);
    twin[20] = static_cast<std::uint8_t>(twin[20] ^ 0x40U);
    return twin;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, BookFlightSource,
    ::testing::Values(SourceCase{"TwoTrips", {kCircuit + kLater}},
                      // The logger's memory wrapped: the later trip first, some records twice.
                      SourceCase{"OutOfOrderAndTwice",
                                 {kLater + part(kCircuit, 400, 759) + part(kCircuit, 0, 450)}},
                      SourceCase{"TwoRecordsOfOneSecond", {kCircuit + kTwin}},
                      // Beside a kept flight: the flights are read from the book.
                      SourceCase{"JoiningAKeptFlight",
                                 {part(kCircuit, 0, 399), part(kCircuit, 400, 759)}},
                      SourceCase{"ANewTripAfterAKeptOne", {kCircuit, kLater}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
