// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook as processes: exit codes, kill -9 at every stage of an import, two imports at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/book_support.h"

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

// The exit code of `command` in the shell, or 128 + the signal that ended it.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string kvbook(const std::string& args) {
    return std::string("'") + KVBOOK + "' --book book.sqlite " + args;
}

TEST(BookProcess, ExitCodes) {
    TempDir dir;
    EXPECT_EQ(shell(kvbook("--version >out.txt")), 0);
    EXPECT_EQ(testsupport::readFile("out.txt"), std::string("kvbook ") + KV_PROJECT_VERSION + "\n");
    EXPECT_EQ(shell(kvbook("import --version >out.txt")), 0);
    EXPECT_EQ(shell(kvbook("--help >out.txt")), 0);
    EXPECT_NE(testsupport::readFile("out.txt").find("backup"), std::string::npos);
    EXPECT_EQ(shell(kvbook("downloads --help >out.txt")), 0);
    EXPECT_EQ(shell(kvbook("2>err.txt")), 2);
    EXPECT_EQ(shell(kvbook("fly 2>err.txt")), 2);
    EXPECT_EQ(
        testsupport::readFile("err.txt").rfind("kvbook: unknown command fly; the commands are "
                                               "sync, import, downloads, ",
                                               0),
        0U)
        << testsupport::readFile("err.txt");
    EXPECT_EQ(shell(kvbook("import 2>err.txt")), 2);
    EXPECT_EQ(testsupport::readFile("err.txt").find("kvbook: "), 0U);
    EXPECT_FALSE(std::filesystem::exists("book.sqlite")); // usage errors touch no book
    EXPECT_EQ(shell(std::string("'") + KVBOOK + "' downloads --book book.sqlite >out.txt"), 0);
    EXPECT_EQ(testsupport::readFile("out.txt"), "The book holds no download yet.\n");
    EXPECT_EQ(shell(std::string("KVBOOK=env.sqlite '") + KVBOOK + "' downloads >out.txt"), 0);
    EXPECT_TRUE(std::filesystem::exists("env.sqlite"));
    std::filesystem::create_directory("folder");
    EXPECT_EQ(shell(std::string("'") + KVBOOK + "' --book folder flights 2>err.txt"), 1);
    EXPECT_EQ(testsupport::readFile("err.txt"),
              "kvbook: the book folder is a folder; name a file in it (e.g. "
              "folder/logbook.sqlite)\n");
}

// kill -9 at one stage of the second import: before its commit the book is as it was, after it
// the book holds the whole download; either way it passes check and takes the import again.
struct CrashCase {
    const char* name;
    const char* stage;
    bool added;
};

class BookCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(BookCrash, LeavesAGoodBook) {
    TempDir dir;
    writeBytes("first.dat", points(0, 1999));
    writeBytes("second.dat", points(1000, 9999) + erased(100));
    ASSERT_EQ(runBook({"import", "first.dat"}).status, 0);

    const int code = shell(std::string("'") + KVBOOK_CRASH + "' " + GetParam().stage +
                           " --book book.sqlite import second.dat >out.txt 2>err.txt");

    EXPECT_EQ(code, 128 + 9);
    const Outcome check = runBook({"check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(recordCount(), GetParam().added ? 10000 : 2000);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), GetParam().added ? 2 : 1);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM images"), GetParam().added ? 2 : 1);
    const Outcome again = runBook({"import", "second.dat"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(recordCount(), 10000);
}

INSTANTIATE_TEST_SUITE_P(Stages, BookCrash,
                         ::testing::Values(CrashCase{"Begin", "begin", false},
                                           CrashCase{"Image", "image", false},
                                           CrashCase{"FirstRecords", "records:1024", false},
                                           CrashCase{"MoreRecords", "records:8192", false},
                                           CrashCase{"Download", "download", false},
                                           CrashCase{"Commit", "commit", false},
                                           CrashCase{"Committed", "committed", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// kill -9 of a run that makes a new book in place (any command but import, which makes its
// book aside) inside its first commit, the book written and its journal not yet gone: the hot
// journal left beside it, which a read-only look cannot roll back, is rolled back by the next
// run, a command that only reads, which goes on; an import after it adds the download whole.
TEST(BookProcess, AFirstRunKilledInsideItsFirstCommitIsRecovered) {
    TempDir dir;
    writeBytes("first.dat", points(0, 1999));

    const int code = shell(std::string("'") + KVBOOK_CRASH +
                           "' journal-delete --book book.sqlite downloads >out.txt 2>err.txt");

    ASSERT_EQ(code, 128 + 9);
    ASSERT_TRUE(std::filesystem::exists("book.sqlite-journal")) << "the case needs a hot journal";
    const Outcome flights = runBook({"flights"});
    EXPECT_EQ(flights.status, 0) << flights.err;
    EXPECT_EQ(flights.err, "");
    EXPECT_FALSE(std::filesystem::exists("book.sqlite-journal"));
    const Outcome import = runBook({"import", "first.dat"});
    EXPECT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(recordCount(), 2000);
    const Outcome check = runBook({"check"});
    EXPECT_EQ(check.status, 0) << check.err;
}

// kill -9 of a first import, which makes its book aside and puts it in place whole: killed
// before that, it leaves no book, and the next import makes the book (owner-only) and removes
// what the killed one left beside it.
TEST(BookProcess, AKilledFirstImportLeavesNoBook) {
    for (const char* stage : {"records:1024", "committed"}) {
        TempDir dir;
        writeBytes("first.dat", points(0, 1999));

        const int code = shell(std::string("'") + KVBOOK_CRASH + "' " + stage +
                               " --book book.sqlite import first.dat >out.txt 2>err.txt");

        EXPECT_EQ(code, 128 + 9) << stage;
        EXPECT_FALSE(std::filesystem::exists("book.sqlite")) << stage;
        const Outcome import = runBook({"import", "first.dat"});
        EXPECT_EQ(import.status, 0) << import.err;
        EXPECT_EQ(recordCount(), 2000);
        for (const auto& entry : std::filesystem::directory_iterator("."))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".book.sqlite"))
                << entry.path();
        EXPECT_EQ(std::filesystem::status("book.sqlite").permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(runBook({"check"}).status, 0);
    }
}

// Ctrl-C in the middle of a file's records: that file is rolled back, the files after it are
// not read, and the status is 130.
TEST(BookProcess, CtrlCAddsNothingOfTheFileBeingAdded) {
    TempDir dir;
    writeBytes("first.dat", points(0, 1999));
    writeBytes("second.dat", points(1000, 9999));

    const int code = shell(std::string("'") + KVBOOK_CRASH +
                           "' interrupt:records:2048 --book book.sqlite import first.dat "
                           "second.dat first.dat >out.txt 2>err.txt");

    EXPECT_EQ(code, 130);
    EXPECT_EQ(testsupport::readFile("err.txt"),
              "kvbook: interrupted; not added: second.dat, first.dat\n");
    EXPECT_EQ(recordCount(), 2000);
    EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), 1);
    EXPECT_EQ(runBook({"check"}).status, 0);
}

// Two imports started together, first into a book that does not exist yet: both succeed (one
// waits for the other) and the book holds the union. Three rounds: making the book, then adding.
TEST(BookProcess, TwoAtOnce) {
    TempDir dir;
    writeBytes("a.dat", points(0, 4999));
    writeBytes("b.dat", points(2500, 7499));
    // And a reader among them, which must never see a half-made book.
    const std::string both =
        std::string("(") + kvbook("import a.dat >out1.txt 2>err1.txt") +
        "; echo $? >status1.txt) & (" + kvbook("import b.dat >out2.txt 2>err2.txt") +
        "; echo $? >status2.txt) & (" + kvbook("downloads >out3.txt 2>err3.txt") +
        "; echo $? >status3.txt) & wait";
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(shell(both), 0);
        EXPECT_EQ(testsupport::readFile("status1.txt"), "0\n") << testsupport::readFile("err1.txt");
        EXPECT_EQ(testsupport::readFile("status2.txt"), "0\n") << testsupport::readFile("err2.txt");
        EXPECT_EQ(testsupport::readFile("status3.txt"), "0\n") << testsupport::readFile("err3.txt");
        EXPECT_EQ(recordCount(), 7500);
        EXPECT_EQ(query("book.sqlite", "SELECT count(*) FROM downloads"), 2 * round);
        EXPECT_EQ(query("book.sqlite", "SELECT sum(new_records) FROM downloads"), 7500);
    }
    EXPECT_EQ(runBook({"check"}).status, 0);
}

// Every kind of output that cannot be written is one line and status 1, from the common run: the
// table, JSON and CSV of the logbook, the lists, the export's table and a command's report line.
TEST(BookProcess, EveryOutputErrorIsSeenOnce) {
    TempDir dir;
    writeBytes("raw.dat", points(0, 99));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    for (const char* args :
         {"flights", "flights --json", "flights --csv", "totals", "totals --json", "downloads",
          "downloads --json", "device", "export -n", "check", "downloads remove -n 1"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(shell(kvbook(std::string(args) + " >/dev/full 2>err.txt")), 1);
        EXPECT_EQ(testsupport::readFile("err.txt"),
                  "kvbook: cannot write standard output: No space left on device\n");
    }
}

// A reader that went away ends kvbook quietly, as it ends other command-line tools, also where
// the broken pipe is an error and not a signal.
TEST(BookProcess, AClosedPipeEndsQuietly) {
    TempDir dir;
    writeBytes("raw.dat", points(0, 99));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::FILE* out = fdopen(ends[1], "w");
    std::FILE* err = std::tmpfile();
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::string a0 = "kvbook", a1 = "--book", a2 = "book.sqlite", a3 = "flights";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    const int status = book::run(4, argv, out, err);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(status, 141);
    EXPECT_EQ(std::ftell(err), 0L);
    std::fclose(out);
    std::fclose(err);
}

} // namespace
#endif
