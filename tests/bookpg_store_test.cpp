// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook on a PostgreSQL server: the file book's behaviour on the server's book (import, union,
// idempotence, flights, totals, exports byte for byte), kvbook processes importing at once, a
// backup into a book file, and the URI's errors. The server is the throwaway one of
// tests/pg/server.sh, started by CTest's pg_server fixture, whose socket folder comes in
// KVBOOK_PG_SOCKET.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fcntl.h>
#include <glob.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "book/cursor.h"
#include "book/store.h"
#include "platform/platform.h"
#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeBytes;

bool serverBinariesExist() {
    glob_t found{};
    const bool any = glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0;
    globfree(&found);
    return any;
}

std::string socketFolder() {
    const char* folder = std::getenv("KVBOOK_PG_SOCKET");
    return folder != nullptr ? folder : "";
}

// Runs `sql` as `role` on `database`; the first column of the first row.
std::string sqlAs(const std::string& role, const std::string& database, const std::string& sql) {
    const std::string info = "host=" + socketFolder() + " user=" + role + " dbname=" + database;
    PGconn* connection = PQconnectdb(info.c_str());
    std::string value;
    if (PQstatus(connection) == CONNECTION_OK) {
        PQsetNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(connection, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            << sql << ": " << PQresultErrorMessage(result);
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
        PQclear(result);
    } else {
        ADD_FAILURE() << PQerrorMessage(connection);
    }
    PQfinish(connection);
    return value;
}

// Runs `sql` as the server's superuser on `database`; the first column of the first row.
std::string superuser(const std::string& database, const std::string& sql) {
    return sqlAs("kvtest", database, sql);
}

// A flight near Innsbruck from `start`: `taxi` s at 5 km/h, `air` s at 100 km/h, 60 s rolling out
// and 40 s at rest, engine on until the rest.
Bytes flight(std::uint32_t start, int taxi = 60, int air = 600) {
    Bytes out;
    const int total = taxi + air + 100;
    for (int k = 0; k < total; ++k) {
        analysistest::Stored r;
        r.time = start + static_cast<std::uint32_t>(k);
        r.lat = std::bit_cast<std::uint32_t>(static_cast<float>(47.2602 + k * 1e-5));
        r.lon = std::bit_cast<std::uint32_t>(11.3439F);
        const bool rest = k >= taxi + air + 60;
        r.speed = static_cast<std::uint8_t>(k < taxi ? 5 : (k < taxi + air ? 100 : (rest ? 0 : 5)));
        r.rpm = static_cast<std::uint16_t>(rest ? 0 : 240);
        r.fuel = k == 0 ? 80 : 70;
        r.altitude = 600;
        const Record bytes = analysistest::bytesOf(r);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Each test on a database of its own, made empty and dropped after.
class PgBook : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!serverBinariesExist())
            GTEST_SKIP() << "no PostgreSQL server binaries in /usr/lib/postgresql/*/bin: "
                            "kvbook's server store is not tested here";
        ASSERT_FALSE(socketFolder().empty())
            << "KVBOOK_PG_SOCKET is unset: run these tests through ctest (fixture pg_server)";
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::transform(test.begin(), test.end(), test.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::replace(test.begin(), test.end(), '/', '_');
        database_ = "kv_" + test.substr(0, 40) + "_" + std::to_string(getpid());
        superuser("postgres", "DROP DATABASE IF EXISTS " + database_);
        superuser("postgres", "CREATE DATABASE " + database_);
        uri_ = "postgresql:///" + database_ + "?host=" + socketFolder() + "&user=kvtest";
    }
    void TearDown() override {
        if (!database_.empty())
            superuser("postgres", "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }
    std::int64_t count(const std::string& sql) { return std::stoll(superuser(database_, sql)); }

    TempDir dir_;
    std::string database_;
    std::string uri_;
};

// The server's bulk writer and the records' reader, below the commands: records the book holds
// are skipped (held before, or added by an earlier batch of the same transaction), and what is
// read back is what went in, byte for byte, in the key's order, at the ends of a record's time.
TEST_F(PgBook, RecordWriterAddsWhatTheBookLacksAndReadsBackExactly) {
    const std::unique_ptr<book::Book> store = book::Book::open(uri_);
    book::Database& db = store->db();
    struct Stored {
        std::int64_t time;
        Record bytes;
    };
    std::vector<Stored> records;
    for (const std::int64_t time : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2147483648},
                                    std::int64_t{2147483648}, std::int64_t{4294967295}}) {
        Stored record{time, {}};
        for (std::size_t k = 0; k < record.bytes.size(); ++k)
            record.bytes[k] = static_cast<std::uint8_t>(records.size() * 97 + k * 13);
        records.push_back(record);
    }
    const auto write = [&](std::int64_t logger, const std::vector<std::size_t>& which) {
        const std::unique_ptr<book::RecordWriter> writer = db.recordWriter(logger);
        for (const std::size_t k : which)
            writer->add(records[k].time, std::span<const std::uint8_t>(records[k].bytes));
        return writer->finish();
    };
    std::int64_t logger = 0;
    {
        book::Transaction transaction(db);
        logger = db.integer("INSERT INTO loggers (device_id) VALUES ('4B:56:00:00:01') "
                            "RETURNING id");
        db.lockLogger(logger);
        EXPECT_EQ(write(logger, {4, 0, 2}), 3);
        EXPECT_EQ(write(logger, {0, 3, 2, 1}), 2);
        transaction.commit();
    }
    {
        book::Transaction transaction(db);
        db.lockLogger(logger);
        EXPECT_EQ(write(logger, {0, 1, 2, 3, 4}), 0);
        // Held by another logger is not held.
        db.lockLogger(logger + 1);
        EXPECT_EQ(write(logger + 1, {0}), 1);
    }
    std::vector<Stored> read;
    book::RecordCursor cursor(db, logger, 0, 4294967295U);
    while (const std::uint8_t* bytes = cursor.next()) {
        Stored record{cursor.time(), {}};
        std::copy(bytes, bytes + record.bytes.size(), record.bytes.begin());
        read.push_back(record);
    }
    std::sort(records.begin(), records.end(), [](const Stored& a, const Stored& b) {
        return a.time != b.time ? a.time < b.time : a.bytes < b.bytes;
    });
    ASSERT_EQ(read.size(), records.size());
    for (std::size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(read[k].time, records[k].time) << k;
        EXPECT_EQ(read[k].bytes, records[k].bytes) << k;
    }
    EXPECT_EQ(count("SELECT count(*) FROM records"), 5);
}

// What the book answers, the same on a file and on the server.
std::vector<std::string> answers(const std::string& book) {
    std::vector<std::string> out;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"flights", "--utc"},
                                               {"flights", "--json"},
                                               {"totals"},
                                               {"downloads"},
                                               {"engine", "--utc"},
                                               {"device"},
                                               {"status"}}) {
        const Outcome outcome = runBook(args, book);
        out.push_back(args.front() + " " + std::to_string(outcome.status) + "\n" + outcome.out +
                      outcome.err);
    }
    return out;
}

TEST_F(PgBook, ImportsAsTheFileBookDoes) {
    // Two downloads that overlap, one the same again, another logger's, a file with no record.
    writeBytes("a.dat", flight(T) + flight(T + 3600));
    writeBytes("b.dat", flight(T + 3600) + flight(T + 7200, 30, 300));
    writeBytes("c.dat", flight(T + 86400));
    writeBytes("empty.dat", erased(10));
    const std::vector<std::vector<std::string>> imports = {
        {"import", "a.dat"},
        {"import", "b.dat"},
        {"import", "a.dat"},
        {"import", "--device", "4B:56:02:1F:3A", "c.dat"},
        {"import", "empty.dat"}};
    for (const std::vector<std::string>& args : imports) {
        const Outcome file = runBook(args);
        const Outcome server = runBook(args, uri_);
        EXPECT_EQ(server.status, file.status) << server.err;
        EXPECT_EQ(server.out, file.out);
    }
    EXPECT_EQ(count("SELECT count(*) FROM records"), recordCount());
    EXPECT_EQ(count("SELECT count(*) FROM images"), 3);
    // Compressed by LZ4 where the server has it.
    if (count("SELECT count(*) FROM pg_settings WHERE name = 'default_toast_compression' AND "
              "'lz4' = ANY (enumvals)") == 1) {
        EXPECT_EQ(count("SELECT count(*) FROM images WHERE pg_column_compression(data) = 'lz4'"),
                  3);
    }
    EXPECT_EQ(count("SELECT count(*) FROM flights WHERE kind = 'flight'"),
              query("book.sqlite", "SELECT count(*) FROM flights WHERE kind = 'flight'"));
    EXPECT_GE(count("SELECT count(*) FROM flights WHERE kind = 'flight'"), 4);
    EXPECT_EQ(answers(uri_), answers("book.sqlite"));

    // The exports of the union, byte for byte.
    ASSERT_EQ(runBook({"export", "-o", "file", "-f", "gpx,csv,igc", "--utc", "-q"}).status, 0);
    ASSERT_EQ(runBook({"export", "-o", "server", "-f", "gpx,csv,igc", "--utc", "-q"}, uri_).status,
              0);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("file")) {
        ++files;
        EXPECT_EQ(readFile("server" / entry.path().filename()), readFile(entry.path()))
            << entry.path();
    }
    EXPECT_GE(files, 3U);

    // Check and a backup into a book file that reads as the server's book.
    const Outcome check = runBook({"check"}, uri_);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("is sound: 4 downloads, 3 images"), std::string::npos) << check.out;
    const Outcome backup = runBook({"backup", "copy.sqlite"}, uri_);
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(answers("copy.sqlite"), answers(uri_));
    EXPECT_EQ(runBook({"check"}, "copy.sqlite").status, 0);
}

// Every command that writes, on both books alike: the same output, the same status, the same
// answers after it (reals printed as a book file prints them, scalar upserts, stored texts).
TEST_F(PgBook, SettingsNotesAndPlacesHoldWhatWasWritten) {
    writeBytes("a.dat", flight(T) + flight(T + 3600));
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3A", "a.dat"}, uri_).status, 0);
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3A", "a.dat"}).status, 0);
    // Text that is SQL stays text.
    const std::vector<std::vector<std::string>> writes = {
        {"device", "4B:56:02:1F:3A", "--name", "x'); DROP TABLE records; --"},
        {"device", "4B:56:02:1F:3A", "--takeoff-speed", "55.5"},
        {"pilot", "Robert'); --", "--medical-expiry", "2027-01-31"},
        {"pilot", "Anna", "--brought-forward-hours", "100", "--brought-forward-landings", "50",
         "--at", "2020-01-01"},
        {"pilot", "Anna"},
        {"flight", "4B:56:02:1F:3A@2025-06-14T06:11:00Z", "--pilot", "Anna", "--remarks", "x'y"},
        {"flight", "add", "--date", "2025-01-02", "--aircraft", "D-EABC", "--from", "EDDM", "--to",
         "EDDN", "--off", "10:00", "--on", "11:00", "--landings", "2", "--utc"},
        {"limits", "--device", "4B:56:02:1F:3A", "set", "rpm", "--max", "2300", "--caution-above",
         "2200", "--from", "2020-01-01"},
        {"limits", "--device", "4B:56:02:1F:3A", "set", "rpm", "--max", "2350", "--from",
         "2025-06-14"},
        {"maintenance", "--device", "4B:56:02:1F:3A", "add", "oil", "--every-hours", "50", "--done",
         "2020-01-01", "--done-hours", "0"},
        {"maintenance", "--device", "4B:56:02:1F:3A", "done", "oil", "--date", "2025-06-14",
         "--hours", "3.5"},
        {"device", "4B:56:02:1F:3A", "--engine-hours", "100.25", "--at", "2025-06-14",
         "--tank-litres", "80", "--t1-name", "CHT"},
        {"engine", "--json"},
        {"maintenance", "--json"},
        {"report", "-o", "report", "--utc", "--layout", "easa", "--brought-forward"},
        {"downloads", "remove", "1"},
        {"notes", "--orphaned"}};
    // Each book names a note's author as it knows him: the login name of the user on a file, the
    // login role (kvtest) on the server; the notes are otherwise alike.
    const auto column = [](std::string name) {
        return name.size() < 16 ? name.append(16 - name.size(), ' ') : name;
    };
    const auto asOnServer = [&](std::string text) {
        const std::string mine = column(platform::loginName());
        for (std::size_t at = text.find(mine); at != std::string::npos; at = text.find(mine, at))
            text.replace(at, mine.size(), column("kvtest"));
        return text;
    };
    for (const std::vector<std::string>& args : writes) {
        const Outcome file = runBook(args);
        const Outcome server = runBook(args, uri_);
        EXPECT_EQ(server.status, file.status) << server.err;
        EXPECT_EQ(server.out, args[0] == "notes" ? asOnServer(file.out) : file.out) << server.err;
    }
    EXPECT_EQ(count("SELECT count(*) FROM loggers WHERE name = 'x''); DROP TABLE records; --'"), 1);
    EXPECT_EQ(answers(uri_), answers("book.sqlite"));
}

// Runs the kvbook program with `args`; its pid. Output goes to files named by `tag`.
pid_t start(const std::vector<std::string>& args, const std::string& tag) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open((tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(KVBOOK)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(KVBOOK, argv.data());
        _exit(127);
    }
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// kvbook processes importing at once: some of one logger with overlapping downloads, others of
// loggers of their own. Every record once, every flight once, no error.
class PgConcurrent : public PgBook, public ::testing::WithParamInterface<int> {};

TEST_P(PgConcurrent, ImportsAtOnceAddEverythingOnce) {
    const int processes = GetParam();
    std::vector<std::vector<std::string>> imports;
    for (int k = 0; k < processes; ++k) {
        const std::string file = "d" + std::to_string(k) + ".dat";
        // Even ones share logger A and overlap their neighbours; odd ones have a logger each.
        const std::uint32_t at = T + static_cast<std::uint32_t>(k / 2) * 3600;
        writeBytes(file, flight(at) + flight(at + 3600));
        const std::string device =
            k % 2 == 0 ? "4B:56:00:00:01" : "4B:56:00:00:" + std::to_string(10 + k);
        imports.push_back({"--book", uri_, "import", "--device", device, file});
    }
    std::vector<pid_t> running;
    for (int k = 0; k < processes; ++k)
        running.push_back(start(imports[static_cast<std::size_t>(k)], "p" + std::to_string(k)));
    for (int k = 0; k < processes; ++k)
        EXPECT_EQ(finish(running[static_cast<std::size_t>(k)]), 0)
            << readFile("p" + std::to_string(k) + ".err");
    // The same downloads one after another into a book file.
    for (const std::vector<std::string>& args : imports) {
        std::vector<std::string> rest(args.begin() + 2, args.end());
        ASSERT_EQ(runBook(rest).status, 0);
    }
    EXPECT_EQ(count("SELECT count(*) FROM records"), recordCount());
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT DISTINCT logger, flight_key FROM flights) f"),
              count("SELECT count(*) FROM flights"));
    EXPECT_EQ(count("SELECT count(*) FROM flights"),
              query("book.sqlite", "SELECT count(*) FROM flights"));
    EXPECT_EQ(count("SELECT count(*) FROM downloads"), processes);
    // The same flights; those that start at the same time may list in another order, as the
    // loggers came into the book in another order.
    const auto lines = [](const std::string& text) {
        std::vector<std::string> sorted;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            sorted.push_back(line);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    EXPECT_EQ(lines(runBook({"flights", "--utc"}, uri_).out),
              lines(runBook({"flights", "--utc"}).out));
}

INSTANTIATE_TEST_SUITE_P(Processes, PgConcurrent, ::testing::Values(2, 8));

// A bad URI or an unreachable server: one line, status 1, never the password.
TEST_F(PgBook, UriErrorsAreOneLineWithoutThePassword) {
    const std::string down = "postgresql:///kvbook?host=" + dir_.path().string() + "&user=kvtest";
    struct Case {
        std::string uri;
        std::string says;
    };
    const std::vector<Case> cases = {{"postgresql://pilot:s3cret@localhost/club", "~/.pgpass"},
                                     {"postgres:///club?host=/tmp&password=s3cret", "~/.pgpass"},
                                     {"postgresql://host:notaport/club", "cannot open the book"},
                                     {"postgresql:///club?nonsense=1", "not a PostgreSQL URI"},
                                     {down, "cannot open the book"}};
    for (const Case& c : cases) {
        const Outcome outcome = runBook({"downloads"}, c.uri);
        EXPECT_EQ(outcome.status, 1) << c.uri;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("s3cret"), std::string::npos) << outcome.err;
    }
    // A database that holds another program's tables is left alone.
    superuser(database_, "CREATE TABLE theirs (x INTEGER)");
    const Outcome foreign = runBook({"downloads"}, uri_);
    EXPECT_EQ(foreign.status, 1);
    EXPECT_NE(foreign.err.find("holds tables of another program"), std::string::npos)
        << foreign.err;
    EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), 1);
}

} // namespace

namespace {

// A club: alice's logger 01, bob's logger 02, vera reads. The server refuses what a role may
// not write, kvbook says so in one line with status 1, and nothing changes.
TEST_F(PgBook, ClubMembersWriteTheirOwnLoggersOnly) {
    for (const char* role : {"alice", "bob", "vera", "carl"})
        superuser("postgres", std::string("DO $$BEGIN CREATE ROLE ") + role +
                                  " LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END$$");
    const Outcome init = runBook({"club", "init", uri_});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(runBook({"club", "init", uri_}).status, 1);
    ASSERT_EQ(
        runBook({"club", "member", "add", "alice", "--logger", "4B:56:00:00:01"}, uri_).status, 0);
    ASSERT_EQ(runBook({"club", "member", "add", "bob", "--logger", "4B:56:00:00:02"}, uri_).status,
              0);
    ASSERT_EQ(runBook({"club", "member", "add", "vera", "--viewer"}, uri_).status, 0);
    ASSERT_EQ(runBook({"club", "member", "add", "carl", "--logger", "4B:56:00:00:03"}, uri_).status,
              0);
    ASSERT_EQ(runBook({"club", "member", "remove", "carl"}, uri_).status, 0);
    const auto as = [&](const std::string& role) {
        std::string uri = uri_;
        return uri.replace(uri.find("user=kvtest"), 11, "user=" + role);
    };
    writeBytes("a.dat", flight(T));
    writeBytes("b.dat", flight(T + 3600));
    const Outcome own = runBook({"import", "--device", "4B:56:00:00:01", "a.dat"}, as("alice"));
    ASSERT_EQ(own.status, 0) << own.err;

    const std::int64_t records = count("SELECT count(*) FROM records");
    const std::string names = superuser(database_, "SELECT string_agg(coalesce(name, '-'), ',' "
                                                   "ORDER BY id) FROM loggers");
    struct Refused {
        std::string role;
        std::vector<std::string> args;
    };
    const std::vector<Refused> refused = {
        {"bob", {"import", "--device", "4B:56:00:00:01", "b.dat"}},
        {"bob", {"import", "--device", "4B:56:00:00:09", "b.dat"}},
        {"bob", {"device", "4B:56:00:00:01", "--name", "mine now"}},
        {"bob", {"downloads", "remove", "1"}},
        {"vera", {"import", "--device", "4B:56:00:00:02", "b.dat"}},
        {"vera", {"pilot", "vera", "--medical-expiry", "2027-01-31"}},
        {"carl", {"import", "--device", "4B:56:00:00:03", "b.dat"}}};
    for (const Refused& r : refused) {
        const Outcome outcome = runBook(r.args, as(r.role));
        EXPECT_EQ(outcome.status, 1) << r.role << " " << r.args[0] << ": " << outcome.out;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    EXPECT_EQ(count("SELECT count(*) FROM records"), records);
    EXPECT_EQ(count("SELECT count(*) FROM downloads"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM pilots"), 0);
    EXPECT_EQ(superuser(database_, "SELECT string_agg(coalesce(name, '-'), ',' ORDER BY id) "
                                   "FROM loggers"),
              names);
    // What each may do still works: bob his logger, vera reads all.
    EXPECT_EQ(runBook({"import", "--device", "4B:56:00:00:02", "b.dat"}, as("bob")).status, 0);
    const Outcome read = runBook({"downloads"}, as("vera"));
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 2) << read.out;
}

// A club's notes: a member writes on any flight under his own role, the last one who changed a
// note is its author, and no member writes under another's name, whether through kvbook copy or
// his own SQL. A club's book of version 6 upgrades: its notes stay, by nobody known, and the
// server names the authors from then on.
TEST_F(PgBook, ClubNotesNameTheMemberWhoWroteThem) {
    for (const char* role : {"alice", "bob"})
        superuser("postgres", std::string("DO $$BEGIN CREATE ROLE ") + role +
                                  " LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END$$");
    ASSERT_EQ(runBook({"club", "init", uri_}).status, 0);
    ASSERT_EQ(
        runBook({"club", "member", "add", "alice", "--logger", "4B:56:00:00:01"}, uri_).status, 0);
    ASSERT_EQ(runBook({"club", "member", "add", "bob", "--logger", "4B:56:00:00:02"}, uri_).status,
              0);
    const auto as = [&](const std::string& role) {
        std::string uri = uri_;
        return uri.replace(uri.find("user=kvtest"), 11, "user=" + role);
    };
    const auto authorOf = [&](const std::string& key) {
        return superuser(database_,
                         "SELECT coalesce(author, '(none)') FROM notes WHERE key = '" + key + "'");
    };
    const std::string alices = "4B:56:00:00:01@2025-06-14T06:11:00Z";
    const std::string bobs = "4B:56:00:00:02@2025-06-14T07:11:00Z";
    writeBytes("b.dat", flight(T + 3600));
    ASSERT_EQ(runBook({"import", "--device", "4B:56:00:00:02", "b.dat"}, as("bob")).status, 0);
    // Alice's own book, its note by the login name of her computer, copied in by her.
    writeBytes("a.dat", flight(T));
    ASSERT_EQ(runBook({"import", "--device", "4B:56:00:00:01", "a.dat"}, "alice.sqlite").status, 0);
    ASSERT_EQ(runBook({"flight", alices, "--remarks", "mine"}, "alice.sqlite").status, 0);
    execute("alice.sqlite", "UPDATE notes SET author = 'ann'");
    const Outcome copied = runBook({"copy", "alice.sqlite", as("alice")});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(authorOf(alices), "alice");
    // On bob's flight, then changed by bob.
    ASSERT_EQ(runBook({"flight", bobs, "--remarks", "smooth"}, as("alice")).status, 0);
    EXPECT_EQ(authorOf(bobs), "alice");
    ASSERT_EQ(runBook({"flight", bobs, "--remarks", "smooth"}, as("bob")).status, 0);
    EXPECT_EQ(authorOf(bobs), "alice");
    ASSERT_EQ(runBook({"flight", bobs, "--remarks", "bumpy"}, as("bob")).status, 0);
    EXPECT_EQ(authorOf(bobs), "bob");
    EXPECT_NE(runBook({"notes"}, as("alice")).out.find("bob               bumpy"),
              std::string::npos);
    // Alice's SQL under bob's name.
    sqlAs("alice", database_, "UPDATE notes SET author = 'bob' WHERE key = '" + alices + "'");
    sqlAs("alice", database_,
          "INSERT INTO notes (key, device, time, remarks, author) VALUES ('4B:56:00:00:02@x', "
          "'4B:56:00:00:02', 0, 'forged', 'bob')");
    EXPECT_EQ(authorOf(alices), "alice");
    EXPECT_EQ(authorOf("4B:56:00:00:02@x"), "alice");

    // The club's book as version 6 left it, opened by its maker.
    superuser(database_, "DROP TRIGGER notes_author ON notes; DROP FUNCTION kvbook_note_author(); "
                         "ALTER TABLE notes DROP COLUMN author; UPDATE kvbook_schema SET "
                         "version = 6");
    const Outcome member = runBook({"notes"}, as("alice"));
    EXPECT_EQ(member.status, 1);
    EXPECT_NE(member.err.find("only the owner of its tables can upgrade it"), std::string::npos)
        << member.err;
    EXPECT_EQ(std::count(member.err.begin(), member.err.end(), '\n'), 1) << member.err;
    const Outcome upgraded = runBook({"notes"}, uri_);
    ASSERT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_EQ(count("SELECT version FROM kvbook_schema"), book::kSchemaVersion);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE author IS NULL"), 3);
    sqlAs("alice", database_,
          "UPDATE notes SET remarks = 'mine too', author = NULL WHERE key = '" + bobs + "'");
    EXPECT_EQ(authorOf(bobs), "alice");
    ASSERT_EQ(runBook({"flight", alices, "--remarks", "after"}, uri_).status, 0);
    EXPECT_EQ(authorOf(alices), "kvtest");
}

} // namespace

namespace {

// kill -9 of kvbook at each stage of an import: the server's book is as before it or holds the
// whole download, never a part; the import run again completes it.
class PgCrash : public PgBook, public ::testing::WithParamInterface<const char*> {};

TEST_P(PgCrash, LeavesTheBookWholeAndARerunCompletes) {
    writeBytes("first.dat", points(0, 1999));
    writeBytes("second.dat", points(1000, 9999));
    ASSERT_EQ(runBook({"import", "first.dat"}, uri_).status, 0);
    const pid_t crash = fork();
    if (crash == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(KVBOOK_CRASH, KVBOOK_CRASH, GetParam(), "--book", uri_.c_str(), "import",
              "second.dat", nullptr);
        _exit(127);
    }
    EXPECT_EQ(finish(crash), 128 + 9);
    const bool added = std::string_view(GetParam()) == "committed";
    EXPECT_EQ(count("SELECT count(*) FROM records"), added ? 10000 : 2000);
    EXPECT_EQ(count("SELECT count(*) FROM downloads"), added ? 2 : 1);
    EXPECT_EQ(count("SELECT count(*) FROM images"), added ? 2 : 1);
    const Outcome again = runBook({"import", "second.dat"}, uri_);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(count("SELECT count(*) FROM records"), 10000);
    EXPECT_EQ(runBook({"check"}, uri_).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, PgCrash,
                         ::testing::Values("begin", "image", "records:4096", "download", "commit",
                                           "committed"),
                         [](const auto& param) {
                             std::string name = param.param;
                             return name.substr(0, name.find(':'));
                         });

// The server stopped at once and started again while imports run: each import is whole or not
// there, the ones that failed said so in one line with status 1, and running them again
// completes the book.
TEST_F(PgBook, ServerRestartedMidImportLosesNoWholeDownload) {
    // The book exists before the restart, however slowly the imports below get going.
    writeBytes("r.dat", points(0, 9));
    ASSERT_EQ(runBook({"import", "r.dat"}, uri_).status, 0);
    std::vector<pid_t> running;
    for (int k = 0; k < 4; ++k) {
        const std::string file = "r" + std::to_string(k) + ".dat";
        writeBytes(file, points(k * 20000, k * 20000 + 19999));
        running.push_back(start({"--book", uri_, "import", file}, "r" + std::to_string(k)));
    }
    usleep(150 * 1000);
    const std::string restart = "bash '" KV_SOURCE_DIR "/tests/pg/server.sh' restart '" +
                                socketFolder() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(restart.c_str()), 0);
    for (int k = 0; k < 4; ++k) {
        const int status = finish(running[static_cast<std::size_t>(k)]);
        const std::string err = readFile("r" + std::to_string(k) + ".err");
        EXPECT_TRUE(status == 0 || status == 1) << status;
        if (status == 1) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
    // Whole downloads only: the records are those of the downloads that are there.
    EXPECT_EQ(count("SELECT count(*) FROM records"),
              count("SELECT coalesce(sum(new_records), 0) FROM downloads"));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(runBook({"import", "r" + std::to_string(k) + ".dat"}, uri_).status, 0);
    EXPECT_EQ(count("SELECT count(*) FROM records"), 80000);
}

} // namespace

namespace {

// kvbook copy between a file and the server: a pilot's book into the club's, twice (the second
// adds nothing), and the club's into a file for a trip, which answers as the club's book does.
TEST_F(PgBook, CopyJoinsFileAndServerBooks) {
    writeBytes("a.dat", flight(T) + flight(T + 3600));
    writeBytes("b.dat", flight(T + 3600) + flight(T + 7200));
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3A", "a.dat"}, "pilot.sqlite").status, 0);
    ASSERT_EQ(runBook({"flight", "4B:56:02:1F:3A@2025-06-14T06:11:00Z", "--pilot", "Anna"},
                      "pilot.sqlite")
                  .status,
              0);
    // The note's author comes along, never the copier's (kvtest).
    execute("pilot.sqlite", "UPDATE notes SET author = 'ann'");
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3A", "b.dat"}, uri_).status, 0);
    const Outcome first = runBook({"copy", "pilot.sqlite", uri_});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find(": 1 download, 760 records, 1 note,"), std::string::npos) << first.out;
    const Outcome again = runBook({"copy", "pilot.sqlite", uri_});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find(": 0 downloads, 0 records, 0 notes,"), std::string::npos) << again.out;
    EXPECT_EQ(count("SELECT count(*) FROM records"), 3 * 760);
    const Outcome back = runBook({"copy", uri_, "trip.sqlite"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(answers("trip.sqlite"), answers(uri_));
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE author = 'ann'"), 1);
    EXPECT_EQ(query("trip.sqlite", "SELECT count(*) FROM notes WHERE author = 'ann'"), 1);
    EXPECT_EQ(runBook({"check"}, uri_).status, 0);
}

} // namespace
