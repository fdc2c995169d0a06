// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips as a process: main hands the command line to run() and its status to the exit code.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/support.h"

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>

namespace {

int exitCode(const std::string& args) {
    const std::string command = std::string("'") + KVTRIPS + "' " + args + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TripsProcess, ExitCodes) {
    testsupport::TempDir dir;
    EXPECT_EQ(exitCode("--version"), 0);
    EXPECT_TRUE(testsupport::readFile("out.txt").starts_with("kvtrips "));
    EXPECT_EQ(exitCode("--gap 0"), 2);
    EXPECT_EQ(exitCode("missing.dat"), 1);
    EXPECT_EQ(testsupport::readFile("err.txt"),
              "kvtrips: cannot read missing.dat: No such file or directory\n");
    testsupport::writeFile("raw.dat", "");
    EXPECT_EQ(exitCode("-n"), 0);
    EXPECT_NE(testsupport::readFile("out.txt").find("No trip found."), std::string::npos);
}

std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

// Standard output that cannot be written is a failure with one line, with or without --json.
TEST(TripsProcess, UnwritableStandardOutput) {
    testsupport::TempDir dir;
    testsupport::writeBytes("raw.dat", sim::demoLog());
    for (const char* args : {"-n", "--json -n", "-f gpx"}) {
        SCOPED_TRACE(args);
        const std::string command =
            std::string("'") + KVTRIPS + "' " + args + " >/dev/full 2>err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(testsupport::readFile("err.txt"),
                  "kvtrips: cannot write standard output: No space left on device\n");
    }
}

// Temporaries that a killed kvtrips left are removed by the next run that writes there; those of
// a process that still runs (this one) stay.
TEST(TripsProcess, StaleTemporariesAreRemoved) {
    testsupport::TempDir dir;
    testsupport::writeBytes("raw.dat", sim::demoLog());
    std::filesystem::create_directory("trips");
    // Above any process id that Linux hands out (at most 2^22).
    testsupport::writeFile("trips/.2025-06-14_08-10-00.gpx.99999999.tmp", "cut off");
    std::string mine = ".index.html.";
    mine += std::to_string(getpid());
    mine += ".tmp";
    testsupport::writeFile(std::string("trips/") + mine, "being written");
    EXPECT_EQ(exitCode("-q"), 0);
    EXPECT_EQ(temporaries("trips"), std::vector<std::string>{mine});
}

// SIGTERM or Ctrl-C at any moment of a long run of exports leaves no temporary behind; a run
// that the signal reaches ends with 143 or 130.
TEST(TripsProcess, SignalsLeaveNoTemporary) {
    testsupport::TempDir dir;
    // Sixty-four downloads of the same log: the trips are written many times over in one run.
    const std::vector<std::uint8_t> log = sim::demoLog();
    std::string inputs;
    for (int i = 0; i < 64; ++i) {
        std::string name = "d";
        name += std::to_string(i);
        name += ".dat";
        testsupport::writeBytes(name, log);
        inputs += ' ';
        inputs += name;
    }
    for (const int signal : {SIGTERM, SIGINT}) {
        for (const int delayMs : {20, 100, 200, 350}) {
            SCOPED_TRACE(testing::Message()
                         << "signal " << signal << " after " << delayMs << " ms");
            std::filesystem::remove_all("out");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const std::string command = std::string("exec '") + KVTRIPS +
                                            "' -q -f gpx,geojson,kml,csv,igc,fit,html -o out" +
                                            inputs + " >/dev/null 2>/dev/null";
                execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            usleep(static_cast<useconds_t>(delayMs) * 1000);
            kill(child, signal);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // A signal before kvtrips set up its handlers ends it by the signal, with nothing
            // written yet; after that, by its own status.
            if (WIFEXITED(status)) {
                const int code = WEXITSTATUS(status);
                EXPECT_TRUE(code == 0 || code == 128 + signal) << code;
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
            }
            EXPECT_EQ(temporaries("out"), std::vector<std::string>{});
        }
    }
}

} // namespace
#endif
