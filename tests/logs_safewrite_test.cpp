// SPDX-License-Identifier: GPL-2.0-or-later
// Files written safely: temporaries renamed when whole, removed on failure, on a signal and by a
// later run; standard output checked; and kvlogs' exports, which never overwrite each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "logs/flights.h"
#include "platform/platform.h"
#include "platform/safefile.h"
#include "tests/logs_analysis_support.h"
#include "tests/support.h"

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// How a SafeFile's life ends, and what the final name then holds.
TEST(SafeFile, OnlyACommittedFileReplacesTheOlderOne) {
    enum class End { Commit, Discard, Destroy, HandOverAndCommit };
    const struct {
        End end;
        const char* expected;
    } cases[] = {{End::Commit, "new"},
                 {End::Discard, "older"},
                 {End::Destroy, "older"},
                 {End::HandOverAndCommit, "new"}};
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        testsupport::writeFile("a.kml", "older");
        {
            platform::SafeFile file;
            std::FILE* stream = file.open("a.kml");
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(file.temporaryPath(),
                      ".a.kml." + std::to_string(platform::processId()) + ".tmp");
            std::fputs("new", stream);
            EXPECT_EQ(readFile("a.kml"), "older");
            if (c.end == End::Commit) {
                EXPECT_EQ(file.commit(), 0);
            }
            if (c.end == End::Discard) file.discard();
            if (c.end == End::HandOverAndCommit) {
                EXPECT_EQ(std::fclose(file.handOver()), 0);
                EXPECT_EQ(file.commit(), 0);
            }
        }
        EXPECT_EQ(readFile("a.kml"), c.expected) << static_cast<int>(c.end);
        EXPECT_EQ(filesIn("."), std::vector<std::string>{"a.kml"}) << static_cast<int>(c.end);
    }
}

// commitNew() puts a file in place only where none of its name is: over an existing one it says
// EEXIST, and that file stays as it was with no temporary beside it.
TEST(SafeFile, ANewFileNeverReplacesOne) {
    for (const bool existing : {false, true}) {
        testsupport::TempDir dir;
        if (existing) testsupport::writeFile("book.sqlite", "older");
        platform::SafeFile file;
        std::FILE* stream = file.open("book.sqlite", 0600);
        ASSERT_NE(stream, nullptr);
        std::fputs("new", stream);
        EXPECT_EQ(file.commitNew(), existing ? EEXIST : 0);
        EXPECT_EQ(readFile("book.sqlite"), existing ? "older" : "new");
        EXPECT_EQ(filesIn("."), std::vector<std::string>{"book.sqlite"});
    }
}

// A batch puts each of its files in place only at commitAll(), each whole; a file discarded from
// it, a file whose rename fails and the batch's end leave older files as they were.
TEST(SafeFileBatch, EachFileIsWholeOrUntouched) {
    testsupport::TempDir dir;
    fs::create_directory("sub");
    testsupport::writeFile("a.gpx", "older a");
    testsupport::writeFile("c.gpx", "older c");
    {
        platform::SafeFileBatch batch;
        for (const char* name : {"a.gpx", "sub/b.gpx", "c.gpx", "d"}) {
            platform::SafeFile& file = batch.add();
            std::FILE* stream = file.open(name);
            ASSERT_NE(stream, nullptr) << name;
            std::fputs("new", stream);
            EXPECT_EQ(file.startWriteback(), 0);
        }
        EXPECT_EQ(batch.size(), 4U);
        batch.discardFrom(2); // c.gpx and d
        EXPECT_EQ(readFile("a.gpx"), "older a");
        // A folder in the way of a file's rename fails that file alone.
        std::FILE* late = batch.add().open("f");
        ASSERT_NE(late, nullptr);
        fs::create_directory("f");
        testsupport::writeFile("f/x", "");
        const std::vector<int> results = batch.commitAll();
        ASSERT_EQ(results.size(), 3U);
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(results[1], 0);
        EXPECT_NE(results[2], 0);
        EXPECT_EQ(batch.size(), 0U);
        EXPECT_NE(batch.add().open("g.gpx"), nullptr); // dropped at the batch's end
    }
    EXPECT_EQ(readFile("a.gpx"), "new");
    EXPECT_EQ(readFile("sub/b.gpx"), "new");
    EXPECT_EQ(readFile("c.gpx"), "older c");
    EXPECT_EQ(filesIn("."), (std::vector<std::string>{"a.gpx", "c.gpx", "f", "sub"}));
    EXPECT_EQ(filesIn("sub"), std::vector<std::string>{"b.gpx"});
}

TEST(SafeFile, AFolderInTheWayIsRefusedBeforeAnythingIsWritten) {
    testsupport::TempDir dir;
    fs::create_directory("a.kml");
    platform::SafeFile file;
    errno = 0;
    EXPECT_EQ(file.open("a.kml"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(filesIn("."), std::vector<std::string>{"a.kml"});
}

// A part file (raw.dat.part) is the temporary under a name the user knows: it stays when the
// file is not committed.
TEST(SafeFile, APartFileStaysUnlessCommitted) {
    for (const bool commit : {false, true}) {
        testsupport::TempDir dir;
        testsupport::writeFile("raw.dat", "older");
        {
            platform::SafeFile file;
            std::FILE* stream = file.openPart("raw.dat", "raw.dat.part");
            ASSERT_NE(stream, nullptr);
            std::fputs("pages", stream);
            if (commit) {
                EXPECT_EQ(file.commit(), 0);
            }
        }
        EXPECT_EQ(readFile("raw.dat"), commit ? "pages" : "older");
        EXPECT_EQ(fs::exists("raw.dat.part"), !commit);
    }
}

#ifdef __linux__
// The id of a process that has ended: a child that exits at once, waited for.
unsigned long endedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<unsigned long>(child);
}

TEST(SafeFile, StaleTemporariesOfEndedProcessesAreRemovedOthersStay) {
    testsupport::TempDir dir;
    fs::create_directory("out");
    const std::string ended = std::to_string(endedProcessId());
    const std::string self = std::to_string(platform::processId());
    const std::vector<std::string> stay = {
        ".a.kml." + self + ".tmp", // this process is writing it
        ".b.kml.1.tmp",            // process 1 always runs
        "c.kml." + ended + ".tmp", // not a temporary's name: no leading dot
        ".d." + ended + "x.tmp",   // nor this
        "e.kml",
    };
    for (const std::string& name : stay)
        testsupport::writeFile(fs::path("out") / name, "x");
    testsupport::writeFile(fs::path("out") / (".f.kml." + ended + ".tmp"), "x");

    EXPECT_EQ(platform::removeStaleTemporaries("out"), 1);

    std::vector<std::string> expected = stay;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn("out"), expected);
}

// SIGINT and SIGTERM arriving while a file is written remove its temporary and end the program
// with 128 + the signal's number.
TEST(SafeFile, ASignalRemovesTheTemporariesAndEndsTheProgram) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        testsupport::writeFile("a.gpx", "older");
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            platform::removeTemporariesOnSignals();
            platform::SafeFile file;
            if (std::FILE* stream = file.open("a.gpx")) std::fputs("half", stream);
            platform::SafeFile other;
            other.open("b.gpx");
            std::raise(c.signal);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(filesIn("."), std::vector<std::string>{"a.gpx"});
        EXPECT_EQ(readFile("a.gpx"), "older");
    }
}

TEST(FinishOutput, AFailedWriteOfStandardOutputIsReportedOnce) {
    testsupport::TempDir dir;
    const struct {
        const char* file;
        int status;
        int expected;
        std::string err;
    } cases[] = {
        {"out.txt", 0, 0, ""},
        {"out.txt", 130, 130, ""},
        {"/dev/full", 0, 1,
         "kvlogs: cannot write standard output: " + platform::errorText(ENOSPC) + "\n"},
        {"/dev/full", 130, 130,
         "kvlogs: cannot write standard output: " + platform::errorText(ENOSPC) + "\n"},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::fopen(c.file, "w");
        ASSERT_NE(out, nullptr);
        std::fputs("Done...\r\n", out);
        testsupport::Capture err;
        EXPECT_EQ(platform::finishOutput(out, err.stream(), "kvlogs", c.status), c.expected);
        std::fclose(out);
        EXPECT_EQ(err.text(), c.err) << c.file;
    }
}

// Two flights at 02:30 local time on the day summer time ends, one hour apart: each has its own
// files, the later one's with "-2", named on the error stream; standard output is as always.
TEST(KvlogsExports, TheRepeatedHourOfTheAutumnChangeLosesNoFlight) {
    testsupport::TempDir dir;
    testsupport::ScopedTimeZone zone{"Europe/Berlin"};
    testsupport::ScopedClock clock{1761500000}; // 2025-10-26 18:33:20 CET
    const std::uint32_t summer = 1761438600;    // 2025-10-26 02:30:00 CEST
    const std::uint32_t winter = summer + 3600; // 2025-10-26 02:30:00 CET
    testsupport::writeBytes(
        "raw.dat", analysistest::join({analysistest::point(summer), analysistest::point(winter),
                                       analysistest::point(winter + 1)}));
    std::FILE* data = std::fopen("raw.dat", "rb");
    ASSERT_NE(data, nullptr);
    testsupport::Capture out, err;

    EXPECT_TRUE(logs::scanFlights(data, out.stream(), err.stream())); // closes `data`

    const fs::path folder = "2025-10-26_18-33";
    EXPECT_EQ(filesIn(folder),
              (std::vector<std::string>{"2025-10-26_02-30-00-2.csv", "2025-10-26_02-30-00.csv",
                                        "2025-10-26_02_30_00-2.kml", "2025-10-26_02_30_00.kml"}));
    const std::string ok = " exported to -> KML OK ,CVS OK \r\n";
    const std::string report = out.text();
    EXPECT_NE(report.find(ok), report.rfind(ok)) << report;
    const std::string kml = (folder / "2025-10-26_02_30_00.kml").string();
    const std::string csv = (folder / "2025-10-26_02-30-00.csv").string();
    EXPECT_EQ(err.text(), "kvlogs: " + kml +
                              " was written earlier in this run; this flight is in " +
                              (folder / "2025-10-26_02_30_00-2.kml").string() + "\nkvlogs: " + csv +
                              " was written earlier in this run; this flight is in " +
                              (folder / "2025-10-26_02-30-00-2.csv").string() + "\n");
    // Title, column header, one row per point, the closing empty line.
    const auto lines = [&](const char* name) {
        const std::string text = readFile(folder / name);
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(lines("2025-10-26_02-30-00.csv"), 2 + 1 + 1);
    EXPECT_EQ(lines("2025-10-26_02-30-00-2.csv"), 2 + 2 + 1);
}
#endif

} // namespace
