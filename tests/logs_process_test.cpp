// SPDX-License-Identifier: GPL-2.0-or-later
// kvlogs-sim run as a process: the command line reaches run() and its status the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/logs_analysis_support.h"
#include "tests/process_case.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef __linux__
namespace {

using testsupport::ProcessCase;

class LogsProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(LogsProcess, ExitCodeAndLastText) {
    testsupport::expectProcessEnds(KVLOGS_SIM, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LogsProcess,
    ::testing::Values(ProcessCase{"NoDeviceWithArgument", "devices 0", "x", 1,
                                  "Device not found \r\n"},
                      ProcessCase{"NoRawDat", "", "x", 1, "Done...\r\n"},
                      // run() returns -1, which the process shows as 255.
                      ProcessCase{"OpenFails", "open-fails", "", 255, "Failed to open device!\n"},
                      ProcessCase{"CrcBudgetSpent", "log erased.bin\nfault 2 bad-data-crc 201", "",
                                  1, "CRC error\r\ncalculatedCRC=CA, received 35\r\n"},
                      // Ctrl-C during page 258: two pages saved in raw.dat.part, status 130.
                      ProcessCase{"Interrupted", "log erased.bin\nfault 300 interrupt", "", 130,
                                  "\rDownloading data :   0%"},
                      ProcessCase{"Complete", "", "", 0, " bytes\r\n"}),
    testsupport::processCaseName);

struct Ended {
    int status; // the exit status, or -1 when a signal ended the program
    std::string out, err;
};

std::string readAll(int from) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(from, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(from);
    return text;
}

// kvlogs-sim as a child process whose files may not grow beyond `limit` bytes (ulimit -f), with
// SIGXFSZ at its default, as a shell gives it: the program itself must cope. Its output goes to
// pipes, which the limit does not touch.
Ended runUnderFileSizeLimit(rlim_t limit, const char* argument) {
    testsupport::writeFile("scenario.txt", "kvsim-scenario 1\ninstant-timeouts\nlog log.bin\n");
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {-2, "", "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (const int end : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(end);
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limited{limit, limit};
        setrlimit(RLIMIT_FSIZE, &limited);
        setenv("KV_SIM_SCENARIO", "scenario.txt", 1);
        setenv("TZ", "UTC0", 1);
        execl(KVLOGS_SIM, "kvlogs-sim", argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Ended ended{-1, readAll(outPipe[0]), readAll(errPipe[0])};
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    return ended;
}

// A log of varied bytes whose records are never point records.
std::vector<std::uint8_t> variedLog() {
    std::vector<std::uint8_t> log(256 * 4096);
    std::uint32_t x = 99;
    for (std::size_t i = 0; i < log.size(); ++i) {
        x = x * 1103515245U + 12345U;
        log[i] = (i % 32 == 0) ? 0 : static_cast<std::uint8_t>(x >> 16);
    }
    return log;
}

// The limit is met in the middle of the fourth page: raw.dat.part is cut back to three whole
// pages, raw.dat stays, and one line says why.
TEST(KvlogsFileSizeLimit, TheDownloadEndsAsAFailedWrite) {
    testsupport::TempDir dir;
    const std::vector<std::uint8_t> log = variedLog();
    testsupport::writeBytes("log.bin", log);
    testsupport::writeFile("raw.dat", "previous");

    const Ended got = runUnderFileSizeLimit(3 * 4096 + 1000, nullptr);

    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(testsupport::readBytes("raw.dat.part"),
              std::vector<std::uint8_t>(log.begin(), log.begin() + 3 * 4096));
    EXPECT_EQ(testsupport::readFile("raw.dat"), "previous");
    EXPECT_EQ(got.err, "\nkvlogs: cannot write raw.dat.part: " + platform::errorText(EFBIG) +
                           "; download incomplete: raw.dat.part holds 3 of 256 pages (12288 "
                           "bytes); raw.dat was left untouched\n");
}

// Every export meets the limit: each fails as on a full disk, and no file is left in the
// export folder, neither cut short nor empty nor temporary.
TEST(KvlogsFileSizeLimit, ExportsThatCannotBeWrittenLeaveNoFile) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    testsupport::writeBytes("log.bin", variedLog());
    testsupport::writeBytes("raw.dat", analysistest::goldenLog());

    const Ended got = runUnderFileSizeLimit(200, "x");

    EXPECT_EQ(got.status, 1);
    const std::string failed = " KML fail ,CSV fail \r\n";
    std::size_t flights = 0;
    for (std::size_t at = got.out.find(failed); at != std::string::npos;
         at = got.out.find(failed, at + 1))
        ++flights;
    EXPECT_EQ(flights, 5U) << got.out;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 10) << got.err; // one per file
    EXPECT_NE(got.err.find(": " + platform::errorText(EFBIG) + "\n"), std::string::npos);
    std::size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file() && entry.path().parent_path() != dir.path())
            ADD_FAILURE() << "left behind: " << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 4U); // scenario.txt, log.bin, raw.dat and the empty export folder
}

} // namespace
#endif
