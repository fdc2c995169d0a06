// SPDX-License-Identifier: GPL-2.0-or-later
// Runs kvtrips' run() in process with a command line, and small helpers of the kvtrips suites.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support.h"
#include "trips/run.h"

namespace tripstest {

using testsupport::Outcome;

inline Outcome runTrips(std::vector<std::string> args) {
    return testsupport::runProgram("kvtrips", std::move(args), trips::run);
}

// The names of the files and folders in `dir`.
inline std::set<std::string> listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

inline std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

} // namespace tripstest
