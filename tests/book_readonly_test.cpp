// SPDX-License-Identifier: GPL-2.0-or-later
// A book on read-only media: every command that only reads it works, a non-empty -wal beside it
// is refused with what to do, and a command that must write names the file and the reason. The
// media is a tmpfs mounted read-only in a mount namespace of a child process of the test (or,
// where the test does not run as root, a folder without write permission).
#include <gtest/gtest.h>

#include "tests/book_support.h"

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;
namespace fs = std::filesystem;

constexpr int kCannotMount = 77;

struct ReadOnlyCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string shown; // a part of standard output, or the whole of stderr when status is 1
    bool walBeside = false;
};

// In a child process: the book made in `media`, then `media` made read-only (a read-only
// remount, or chmod without root), then kvbook with the case's arguments from the test's folder.
[[noreturn]] void runOnReadOnlyMedia(const ReadOnlyCase& c, const fs::path& media) {
    const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount("tmpfs", media.c_str(), "tmpfs", 0, "size=8m") == 0;
    if (!mounted && geteuid() == 0) _exit(kCannotMount);
    if (runBook({"import", "raw.dat"}, "media/book.sqlite").status != 0) _exit(1);
    if (c.walBeside) testsupport::writeFile("media/book.sqlite-wal", std::string(4096, 'w'));
    if (mounted ? mount("none", media.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0
                : chmod(media.c_str(), 0555) != 0)
        _exit(1);
    const Outcome outcome = runBook(c.args, "media/book.sqlite");
    std::ofstream("status.txt") << outcome.status;
    std::ofstream("out.txt") << outcome.out;
    std::ofstream("err.txt") << outcome.err;
    std::ofstream("beside.txt") << fs::exists("media/book.sqlite-shm")
                                << fs::exists("media/book.sqlite-journal");
    _exit(0);
}

class BookReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(BookReadOnly, ReadsWhatOnlyReadsAndNamesWhatCannotBeWritten) {
    const ReadOnlyCase& c = GetParam();
    TempDir dir;
    writeBytes("raw.dat", innsbruckCircuit(T));
    fs::create_directory("media");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) runOnReadOnlyMedia(c, dir.path() / "media");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount)
        GTEST_SKIP() << "as root, only a read-only mount bars writes, and this machine lets no "
                        "test mount one in its own namespace";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(testsupport::readFile("status.txt"), std::to_string(c.status))
        << testsupport::readFile("err.txt");
    if (c.status == 0) {
        EXPECT_NE(testsupport::readFile("out.txt").find(c.shown), std::string::npos)
            << testsupport::readFile("out.txt");
        EXPECT_EQ(testsupport::readFile("err.txt"), "");
    } else {
        // Read-only media bars the book itself; a folder without write permission, its folder.
        std::string shown = c.shown;
        if (const std::size_t at = shown.find("{why}"); at != std::string::npos)
            shown.replace(at, 5,
                          geteuid() == 0 ? "media/book.sqlite: " + std::string(strerror(EROFS))
                                         : "media: " + std::string(strerror(EACCES)));
        EXPECT_EQ(testsupport::readFile("err.txt"), shown);
    }
    EXPECT_EQ(testsupport::readFile("beside.txt"), "00");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookReadOnly,
    ::testing::Values(
        ReadOnlyCase{"Flights", {"flights", "--utc"}, 0, "Total: 1 flight"},
        ReadOnlyCase{"Totals", {"totals"}, 0, "All"},
        ReadOnlyCase{"Check", {"check"}, 0, "is sound: 1 downloads, 1 images, 760 records"},
        ReadOnlyCase{"Downloads", {"downloads"}, 0, "raw.dat"},
        ReadOnlyCase{"Export", {"export", "-o", "exports", "-f", "gpx"}, 0, "gpx"},
        ReadOnlyCase{"Report", {"report", "-o", "report"}, 0, "report"},
        ReadOnlyCase{"Status", {"status"}, 0, ""},
        ReadOnlyCase{"Loggers", {"device"}, 0, "unknown"}, ReadOnlyCase{"Notes", {"notes"}, 0, ""},
        ReadOnlyCase{"Image", {"image", "1", "copy.dat"}, 0, ""},
        ReadOnlyCase{"Backup", {"backup", "copy.sqlite"}, 0, ""},
        ReadOnlyCase{"Import",
                     {"import", "raw.dat"},
                     1,
                     "kvbook: cannot write the book media/book.sqlite: {why}\n"},
        ReadOnlyCase{"DeviceName",
                     {"device", "unknown", "--name", "Club"},
                     1,
                     "kvbook: cannot write the book media/book.sqlite: {why}\n"},
        ReadOnlyCase{"WalBeside",
                     {"flights"},
                     1,
                     "kvbook: the book media/book.sqlite cannot be read safely where it cannot be "
                     "written: media/book.sqlite-wal beside it holds changes that only kvbook can "
                     "add to it; copy the book with its -wal to a folder that can be written\n",
                     true}),
    [](const auto& param) { return std::string(param.param.name); });

// A file that is not a book, or a damaged book, is refused and leaves nothing beside it.
TEST(BookReadOnly, AFileRefusedLeavesNoLogBesideIt) {
    TempDir dir;
    ASSERT_EQ(runBook({"downloads"}, "good.sqlite").status, 0);
    Bytes damaged = testsupport::readBytes("good.sqlite");
    damaged.resize(damaged.size() / 2);
    writeBytes("damaged.sqlite", damaged);
    testsupport::writeFile("text.sqlite", "not a book, a note\n");
    writeBytes("raw.dat", innsbruckCircuit(T));
    for (const char* book : {"damaged.sqlite", "text.sqlite"})
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"downloads"},
              std::vector<std::string>{"import", "raw.dat"}}) {
            const Outcome outcome = runBook(args, book);
            EXPECT_EQ(outcome.status, 1) << outcome.err;
            EXPECT_FALSE(fs::exists(std::string(book) + "-wal")) << book << " " << args[0];
            EXPECT_FALSE(fs::exists(std::string(book) + "-shm")) << book << " " << args[0];
        }
}

} // namespace

#endif
