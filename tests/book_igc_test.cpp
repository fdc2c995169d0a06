// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook export's IGC files: the flights of a day counted over each logger's records in the whole
// book, whatever part of it --since, --until and --device export.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/book_support.h"

namespace {

using namespace booktest;
namespace fs = std::filesystem;

constexpr const char* kLoggerA = "4B:56:02:1F:3A";
constexpr const char* kLoggerB = "4B:56:02:00:07";

// Ten points of a trip that starts at `start`.
Bytes tripAt(std::uint32_t start) {
    Bytes out;
    for (int k = 0; k < 10; ++k) {
        const Record r = at(start, k);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The date header of each IGC file in `folder` by file name.
std::map<std::string, std::string> igcDates(const fs::path& folder) {
    std::map<std::string, std::string> dates;
    if (!fs::exists(folder)) return dates;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".igc") continue;
        const std::vector<std::uint8_t> bytes = testsupport::readBytes(entry.path());
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t start = text.find("HFDTEDATE:");
        dates[entry.path().filename().string()] =
            start == std::string::npos ? "" : text.substr(start, text.find('\r', start) - start);
    }
    return dates;
}

// Each logger's flights of a UTC day are counted over the whole book: the second flight of a day
// stays ",02" when --since leaves the first out or cuts into it, and another logger's flights
// count apart.
TEST(BookIgc, FlightsOfTheDayCountOverTheWholeBook) {
    testsupport::TempDir dir;
    testsupport::writeBytes("a.dat", tripAt(T) + tripAt(T + 3600) + tripAt(T + 86400));
    testsupport::writeBytes("b.dat", tripAt(T + 7200));
    ASSERT_EQ(runBook({"import", "--device", kLoggerA, "a.dat"}).status, 0);
    ASSERT_EQ(runBook({"import", "--device", kLoggerB, "b.dat"}).status, 0);

    const std::pair<const std::string, std::string> firstOfA = {"2025-06-14_06-10-00.igc",
                                                                "HFDTEDATE:140625,01"};
    const std::pair<const std::string, std::string> secondOfA = {"2025-06-14_07-10-00.igc",
                                                                 "HFDTEDATE:140625,02"};
    const std::pair<const std::string, std::string> firstOfB = {"2025-06-14_08-10-00.igc",
                                                                "HFDTEDATE:140625,01"};
    const std::pair<const std::string, std::string> nextDayOfA = {"2025-06-15_06-10-00.igc",
                                                                  "HFDTEDATE:150625,01"};
    const struct {
        std::vector<std::string> options;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {{}, {firstOfA, secondOfA, firstOfB, nextDayOfA}},
        {{"--since", "2025-06-14T07:00Z"}, {secondOfA, firstOfB, nextDayOfA}},
        {{"--since", "2025-06-14T06:10:05Z"}, {secondOfA, firstOfB, nextDayOfA}},
        {{"--since", "2025-06-14T07:00Z", "--device", kLoggerA}, {secondOfA, nextDayOfA}},
        {{"--since", "2025-06-14T07:00Z", "--until", "2025-06-14T08:00Z"}, {secondOfA}},
        {{"--since", "2025-06-15"}, {nextDayOfA}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"export", "-f", "igc", "--utc", "-q", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        fs::remove_all("out");
        const Outcome outcome = runBook(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(igcDates("out"), c.expected) << (c.options.empty() ? "" : c.options[0]);
    }
}

} // namespace
