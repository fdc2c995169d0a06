// SPDX-License-Identifier: GPL-2.0-or-later
// Runs kvbook's run() in process on a book of the test, builds raw.dat images from records, and
// reads the book's tables directly with SQLite.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "book/run.h"
#include "tests/logs_analysis_support.h"
#include "tests/support.h"

namespace booktest {

using analysistest::Bytes;
using analysistest::Record;

constexpr std::uint32_t T = 1749881400;  // 2025-06-14 06:10:00 UTC
constexpr std::time_t kNow = 1765540800; // 2025-12-12 12:00:00 UTC: when the tests run

using testsupport::Outcome;

// kvbook with `args` on the book "book.sqlite" of the working directory.
inline Outcome runBook(std::vector<std::string> args, const std::string& book = "book.sqlite") {
    args.insert(args.begin(), {"--book", book});
    const testsupport::ScopedClock clock(kNow);
    return testsupport::runProgram("kvbook", std::move(args), book::run);
}

// Point k after `start`: one second apart, each at its own place.
inline Record at(std::uint32_t start, int k, std::uint8_t speed = 30) {
    analysistest::Stored s;
    s.time = start + static_cast<std::uint32_t>(k);
    s.lat = 0x423D0000U + static_cast<std::uint32_t>(k) * 16;
    s.speed = speed;
    return analysistest::bytesOf(s);
}

// Points `from` to `to` (inclusive) of the trip that starts at T.
inline Bytes points(int from, int to, std::uint8_t speed = 30) {
    Bytes out;
    for (int k = from; k <= to; ++k) {
        const Record r = at(T, k, speed);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A circuit at Innsbruck from `start`: a minute's run-up, ten minutes at 100 km/h, a minute's roll
// at 5 km/h, the engine off for 40 s (760 records); records `from` to `to` of it.
inline Bytes innsbruckCircuit(std::uint32_t start, int from = 0, int to = 759) {
    Bytes out;
    for (int k = from; k <= to; ++k) {
        analysistest::Stored r;
        r.time = start + static_cast<std::uint32_t>(k);
        r.lat = std::bit_cast<std::uint32_t>(static_cast<float>(47.2602 + k * 1e-5));
        r.lon = std::bit_cast<std::uint32_t>(11.3439F);
        r.speed = k < 60 ? 0 : k < 660 ? 100 : k < 720 ? 5 : 0;
        r.rpm = k < 720 ? 200 : 0;
        r.altitude = 600;
        const Record bytes = analysistest::bytesOf(r);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// `count` records of erased memory (0xFF): no point records.
inline Bytes erased(int count) {
    Bytes out;
    for (int k = 0; k < count; ++k) {
        const Record r = analysistest::filled(0xFF);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The first column of the first row of `sql` on the book at `path`.
// Runs `sql` on the book at `path` behind kvbook's back.
inline void execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

inline std::int64_t query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
            if (code == SQLITE_DONE) value = 0;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

inline std::int64_t recordCount(const std::string& path = "book.sqlite") {
    return query(path, "SELECT count(*) FROM records");
}

} // namespace booktest
