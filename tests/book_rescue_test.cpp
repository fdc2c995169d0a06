// SPDX-License-Identifier: GPL-2.0-or-later
// A sync whose download the book cannot take because its disk is full: the rescue file goes to
// the working folder, else to the temporary folder, and stderr names it with the reason. The
// full disk is a small tmpfs mounted in a mount namespace of a child process of the test.
#include <gtest/gtest.h>

#include "sim/sim.h"
#include "tests/book_support.h"

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using namespace booktest;
using testsupport::TempDir;
namespace fs = std::filesystem;

constexpr int kCannotMount = 77;

sim::Scenario logger() {
    sim::Scenario s;
    s.mac = {0x4B, 0x56, 0x02, 0x1F, 0x3A};
    s.log = points(0, 999);
    return s;
}

// Writes `file` in `folder` until a write fails for want of space or `size` bytes are written.
void fill(const fs::path& folder, const char* file, std::size_t size) {
    std::FILE* out = std::fopen((folder / file).c_str(), "wb");
    if (out == nullptr) return;
    const std::vector<char> block(4096, 'x');
    for (std::size_t written = 0; written < size; written += block.size())
        if (std::fwrite(block.data(), 1, block.size(), out) != block.size() ||
            std::fflush(out) != 0)
            break;
    std::fclose(out);
}

// In a child process with its own mounts: a book on a small tmpfs at `full`, the tmpfs filled,
// then a sync from the working folder `work` with TMPDIR `temporary`. The outcome goes to
// status.txt, out.txt and err.txt of `results`.
[[noreturn]] void syncOnAFullDisk(const fs::path& full, const fs::path& work,
                                  const fs::path& temporary, const fs::path& results) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") != 0)
        _exit(kCannotMount);
    const std::string book = (full / "book.sqlite").string();
    if (runBook({"downloads"}, book).status != 0) _exit(1);
    // Room for the book's write-ahead log and its index to open, none for the download.
    fill(full, "room", 128 * 1024);
    fill(full, "filler", SIZE_MAX);
    fs::remove(full / "room");
    fs::current_path(work);
    setenv("TMPDIR", temporary.c_str(), 1);
    sim::reset(logger());
    const Outcome outcome = runBook({"sync"}, book);
    std::ofstream(results / "status.txt") << outcome.status;
    std::ofstream(results / "out.txt") << outcome.out;
    std::ofstream(results / "err.txt") << outcome.err;
    _exit(0);
}

struct RescueCase {
    const char* name;
    bool workIsFull; // the working folder is the full disk too
};

class BookRescue : public ::testing::TestWithParam<RescueCase> {};

TEST_P(BookRescue, TheDownloadGoesToTheNextFolderThatCanBeWritten) {
    TempDir dir;
    const fs::path full = dir.path() / "full";
    const fs::path temporary = dir.path() / "tmp";
    fs::create_directories(full);
    fs::create_directories(temporary);
    const fs::path work = GetParam().workIsFull ? full : dir.path();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) syncOnAFullDisk(full, work, temporary, dir.path());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount)
        GTEST_SKIP() << "this machine lets no test mount a small tmpfs in its own namespace "
                        "(it needs root), so no full disk can be made";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string name = "kvbook-rescue-4B56021F3A-20251212T120000Z.dat";
    const fs::path rescued = GetParam().workIsFull ? temporary / name : dir.path() / name;
    const std::string shown = GetParam().workIsFull ? rescued.string() : name;
    EXPECT_EQ(testsupport::readFile("status.txt"), "1");
    const std::string err = testsupport::readFile("err.txt");
    EXPECT_NE(err.find("kvbook: the download of logger 4B:56:02:1F:3A could not be added (the "
                       "book " +
                       (full / "book.sqlite").string() +
                       ": database or disk is full); it was "
                       "written to " +
                       shown + ": kvbook import " + shown + " adds it later\n"),
              std::string::npos)
        << err;
    ASSERT_TRUE(fs::exists(rescued)) << err;
    EXPECT_EQ(fs::status(rescued).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const Outcome later = runBook({"import", "--device", "4B:56:02:1F:3A", rescued.string()});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(recordCount(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Folders, BookRescue,
                         ::testing::Values(RescueCase{"WorkingFolder", false},
                                           RescueCase{"TemporaryFolder", true}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace

#endif
