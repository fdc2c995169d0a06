// SPDX-License-Identifier: GPL-2.0-or-later
// The analysis as kvlogs runs it against the emulated logger: after a download, and with an
// argument on the raw.dat that is already there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logs/run.h"
#include "sim/sim.h"
#include "tests/logs_analysis_support.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

// The time that ScopedClock fixes, so the report's times come out the same on every run.
constexpr std::time_t kNow = 1614936059; // 2021-03-05 10:20:59 CET

// Expected output is read from the test data folder.
std::string golden(const char* name) {
    return readFile(fs::path(KV_TEST_DATA) / name);
}

// Each test runs in its own temporary folder, with the daylight-saving zone and the fixed clock.
// The names of the folders and files the analysis writes, and the times in its report, then match
// the golden files.
class AnalysisRun : public ::testing::Test {
  protected:
    // args is taken by value and lives through the call, so the char pointers in argv stay valid.
    // The run must return 0 and write nothing to the error stream.
    std::string run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        testsupport::Capture out;
        testsupport::Capture err;
        EXPECT_EQ(logs::run(static_cast<int>(argv.size()), argv.data(), out.stream(), err.stream()),
                  0);
        EXPECT_EQ(err.text(), "");
        return out.text();
    }

    // Every KML that a test leaves behind must be well-formed XML.
    void TearDown() override { analysistest::expectKmlWellFormed(dir.path()); }

    testsupport::TempDir dir;
    testsupport::ScopedTimeZone zone{testsupport::kDaylightSavingZone};
    testsupport::ScopedClock clock{kNow};
};

TEST_F(AnalysisRun, DownloadedLogIsAnalysed) {
    sim::Scenario scenario;
    scenario.log = analysistest::goldenLog();
    scenario.log.resize(384);                 // whole records only ...
    scenario.log.resize(sim::LOG_SIZE, 0xFF); // ... then erased memory
    sim::reset(scenario);
    const std::string out = run({"kvlogs"});
    std::string report = golden("logs_analysis_report.txt");
    // The report's size line shows the downloaded memory size where the golden file has 384.
    report.replace(report.find("384 bytes"), 3, "1048576");
    ASSERT_GE(out.size(), report.size());
    // The report must come straight after "Done...\r\n", which is 9 characters long.
    EXPECT_EQ(out.substr(out.size() - report.size() - 9), "Done...\r\n" + report);
    EXPECT_EQ(fs::file_size("raw.dat"), sim::LOG_SIZE);
    // The exports go into a folder named after the first flight's start minute.
    EXPECT_EQ(readFile("2021-03-05_10-20/2021-03-05_10_20_30.kml"),
              golden("logs_analysis_flight1.kml"));
    EXPECT_EQ(readFile("2021-03-05_10-20/2021-03-05_10-20-30.csv"),
              golden("logs_analysis_flight1.csv"));
}

// The emulated logger gets an empty scenario; the run must leave the raw.dat that is already there
// byte for byte as it was.
TEST_F(AnalysisRun, WithAnArgumentTheRawDatThatIsThereIsAnalysed) {
    sim::reset(sim::Scenario{});
    testsupport::writeBytes("raw.dat", analysistest::goldenLog());
    const std::string out = run({"kvlogs", "x"});
    const std::string report = golden("logs_analysis_report.txt");
    ASSERT_GE(out.size(), report.size());
    EXPECT_EQ(out.substr(out.size() - report.size() - 9), "Done...\r\n" + report);
    EXPECT_EQ(testsupport::readBytes("raw.dat"), analysistest::goldenLog());
    EXPECT_EQ(readFile("2021-03-05_10-20/2021-03-05_10-20-30.csv"),
              golden("logs_analysis_flight1.csv"));
}

} // namespace
