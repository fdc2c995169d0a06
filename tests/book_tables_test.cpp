// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook's logbook tables: flights and totals fit 100 columns unless --wide, places by airfield
// code, times HH:MM with dates apart, and figures in the units chosen, each unit in its heading.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "logbook/texttable.h"
#include "tests/book_support.h"

namespace {

using namespace booktest;
using testsupport::TempDir;
using testsupport::writeBytes;

// A circuit from Innsbruck airport at 600 m: a minute of taxi, ten minutes in the air at
// 100 km/h, a minute of landing roll and taxi, the engine off.
Bytes circuit(std::uint32_t start, int extraTaxi_s = 0) {
    // One phase of the circuit: how many one-second records it spans, and the speed and engine rpm
    // written into each of them.
    struct Segment {
        int seconds;
        std::uint8_t speed;
        std::uint16_t rpm;
    };
    Bytes out;
    // k counts records across all phases, so time and latitude keep rising through each phase
    // change: 760 records in all, or 793 with extraTaxi_s = 33.
    int k = 0;
    // Taxi, air, landing roll, then 40 s with rpm 0; only the roll grows with extraTaxi_s, so the
    // engine runs 720 s plus the extra.
    for (const Segment& segment : {Segment{60, 0, 2000}, Segment{600, 100, 2400},
                                   Segment{60 + extraTaxi_s, 5, 1000}, Segment{40, 0, 0}})
        for (int s = 0; s < segment.seconds; ++s, ++k) {
            analysistest::Stored r;
            r.time = start + static_cast<std::uint32_t>(k);
            // Latitude rises by 1e-5 degree per record from 47.2602, so no two records share a
            // place; longitude stays fixed.
            r.lat = std::bit_cast<std::uint32_t>(static_cast<float>(47.2602 + k * 1e-5));
            r.lon = std::bit_cast<std::uint32_t>(11.3439F);
            r.speed = segment.speed;
            // The record holds the rpm divided by ten: 2400 is stored as 240.
            r.rpm = static_cast<std::uint16_t>(segment.rpm / 10);
            // Only the first record reads 80; every later one reads 70.
            r.fuel = k == 0 ? 80 : 70;
            r.altitude = 600;
            const Record bytes = analysistest::bytesOf(r);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    return out;
}

// Splits on '\n'; a trailing newline adds no empty last line, so back() is the last printed line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test starts from the same book: two circuits two hours apart, imported without --device
// onto the logger "unknown", which is then given a long name.
class BookTables : public ::testing::Test {
  protected:
    void SetUp() override {
        writeBytes("raw.dat", circuit(T) + circuit(T + 7200));
        ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
        ASSERT_EQ(runBook({"device", "unknown", "--name",
                           "Piper PA-18 Super Cub D-EKVA of the Innsbruck flying club"})
                      .status,
                  0);
    }
    // A member, so it is built before SetUp runs and outlives the test body.
    TempDir dir_;
};

TEST_F(BookTables, FitOneHundredColumnsUnlessWide) {
    // fits says whether the widest output line must stay within 100 columns or go past them; shown
    // must all appear and hidden must not.
    struct Case {
        std::vector<std::string> args;
        bool fits;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    } cases[] = {
        {{"flights", "--utc"},
         true,
         {"Key", "unknown@2025-06-14T06:11:00Z", "From", "Off", "On", "Time", "Air", "Ldg", "06:11",
          "0:10", "47.26N 11.34E", "Total: 2 flights"},
         {"Fuel %", "06:10:"}},
        {{"flights", "--utc", "--wide"},
         false,
         {"Date", "2025-06-14", "Fuel %", "Speed km/h", "Alt m", "Dist km", "47.2608N 11.3439E"},
         {}},
        {{"flights", "--wide", "--units", "aviation"},
         false,
         {"Alt ft", "1969", "Speed kt", "54", "Dist NM"},
         {"Alt m"}},
        {{"totals"}, true, {"Logger", "Flights", "Air", "2025-06-14"}, {"T0"}},
        {{"totals", "--wide", "--units", "aviation"}, false, {"Distance NM", "Hour meter"}, {}},
    };
    for (const Case& c : cases) {
        // Labels failures with the command and its last argument, which tells the cases apart.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : ""));
        const Outcome run = runBook(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::size_t widest = 0;
        // The widest line is measured with logbook::displayWidth.
        for (const std::string& line : lines(run.out))
            widest = std::max(widest, logbook::displayWidth(line));
        if (c.fits) {
            EXPECT_LE(widest, 100u) << run.out;
        } else {
            EXPECT_GT(widest, 100u) << run.out;
        }
        for (const std::string& part : c.shown)
            EXPECT_TRUE(has(run.out, part)) << part << "\n" << run.out;
        for (const std::string& part : c.hidden)
            EXPECT_FALSE(has(run.out, part)) << part << "\n" << run.out;
    }
    // An unknown unit name is rejected with status 2, for flights and for report alike.
    EXPECT_EQ(runBook({"flights", "--units", "imperial"}).status, 2);
    EXPECT_EQ(runBook({"report", "--units", "si"}).status, 2);
}

TEST_F(BookTables, PlacesByAirfieldCodeAndUnitsInTheReport) {
    writeBytes("airports.csv", testsupport::readBytes(KV_TEST_DATA "/ourairports_sample.csv"));
    ASSERT_EQ(runBook({"places", "import", "airports.csv"}).status, 0);
    const Outcome table = runBook({"flights", "--utc"});
    ASSERT_EQ(table.status, 0);
    // With the places imported, the third output line names the field by its code, LOWI, and the
    // airport's full name appears nowhere in the table.
    EXPECT_TRUE(has(lines(table.out).at(2), "  LOWI  ")) << table.out;
    EXPECT_FALSE(has(table.out, "Innsbruck Airport")) << table.out;

    ASSERT_EQ(runBook({"report", "-o", "page", "--units", "aviation"}).status, 0);
    std::stringstream page;
    page << std::ifstream("page/index.html").rdbuf();
    // Aviation units: 600 m is 600 / 0.3048 = 1968.5, shown as 1969 ft; 100 km/h is 53.99 kt,
    // shown as 54.
    for (const char* part : {"Max alt ft", "Max speed kt", "Distance NM", "1969 ft",
                             "title=\"Innsbruck Airport (LOWI)\">06:11 LOWI<"})
        EXPECT_TRUE(has(page.str(), part)) << part;
}

TEST_F(BookTables, LogbookFilesCarryTheSameFlights) {
    // ASEL is taken as a class, while SEL ends with status 2.
    ASSERT_EQ(runBook({"device", "unknown", "--class", "ASEL", "--registration", "D-EKVA"}).status,
              0);
    EXPECT_EQ(runBook({"device", "unknown", "--class", "SEL"}).status, 2);
    // Each format goes to a CSV named after it, e.g. foreflight.csv, for the Python check below to
    // read.
    for (const char* format : {"foreflight", "myflightbook", "easa"}) {
        const Outcome run =
            runBook({"flights", "--as", format, "-o", std::string(format) + ".csv"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // An unknown format, and -o on flights without --as, both end with status 2.
    EXPECT_EQ(runBook({"flights", "--as", "logten"}).status, 2);
    EXPECT_EQ(runBook({"flights", "-o", "x.csv"}).status, 2);
    const Outcome pages =
        runBook({"report", "--layout", "easa", "--rows-per-page", "5", "-o", "pages"});
    ASSERT_EQ(pages.status, 0) << pages.err;
    std::stringstream html;
    html << std::ifstream("pages/easa.html").rdbuf();
    // Two flights at five rows a page fill a single page.
    EXPECT_TRUE(has(html.str(), "Page 1 of 1")) << html.str();
    // --rows-per-page without --layout easa is refused with status 2.
    EXPECT_EQ(runBook({"report", "--rows-per-page", "5"}).status, 2);
#ifndef _WIN32
    // Python is the Linux machine's; the Windows programs' suite runs under wine without it.
    const std::string check = std::string("python3 ") + KV_SOURCE_DIR +
                              "/tests/logbook_files_check.py . " + KV_TEST_DATA +
                              " --flight 2025-06-14,06:11,11,1,0,0 > check.out 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << testsupport::readFile("check.out");
#endif
}

// ForeFlight's Hobbs columns come from the engine meter once it has been read, and stay empty
// before: the meter's hours at each flight's engine start and stop.
TEST_F(BookTables, ForeFlightHobbsFromTheEngineMeter) {
    // Finds the header by its first field "Date" and then, in each row whose first field starts
    // with "2025-", takes the HobbsStart and HobbsEnd fields by their column names.
    const auto hobbs = [this](std::vector<std::string>& start, std::vector<std::string>& end) {
        const Outcome run = runBook({"flights", "--as", "foreflight"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> header;
        for (const std::string& line : lines(run.out)) {
            std::vector<std::string> fields;
            std::stringstream row(line);
            for (std::string field; std::getline(row, field, ',');)
                fields.push_back(field);
            if (!fields.empty() && fields[0] == "Date") header = fields;
            if (header.empty() || fields.empty() || !fields[0].starts_with("2025-")) continue;
            for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) {
                if (header[k] == "HobbsStart") start.push_back(fields[k]);
                if (header[k] == "HobbsEnd") end.push_back(fields[k]);
            }
        }
    };
    std::vector<std::string> start, end;
    hobbs(start, end);
    EXPECT_EQ(start, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(end, (std::vector<std::string>{"", ""}));
    // Each circuit runs its engine 720 s = 0.20 h, so from 100 h the first flight reads 100.00 to
    // 100.20 and the second continues 100.20 to 100.40.
    ASSERT_EQ(runBook({"device", "unknown", "--engine-hours", "100", "--at", "2025-06-01"}).status,
              0);
    start.clear();
    end.clear();
    hobbs(start, end);
    EXPECT_EQ(start, (std::vector<std::string>{"100.00", "100.20"}));
    EXPECT_EQ(end, (std::vector<std::string>{"100.20", "100.40"}));
}

// A table's total row is the sum of the minutes its rows show, the CSV's total row the sum of the
// values written in its rows, and JSON keeps the exact seconds: three flights whose engine ran
// 12 min 33 s each show 13 min each, 39 min in all, where the seconds' sum rounds to 38.
TEST(BookTotalsAsShown, TotalsAreTheSumsOfWhatTheRowsShow) {
    TempDir dir;
    // With 33 s more roll, each engine run is 60 + 600 + 93 = 753 s = 12 min 33 s; the three make
    // 2259 s.
    writeBytes("raw.dat", circuit(T, 33) + circuit(T + 7200, 33) + circuit(T + 14400, 33));
    ASSERT_EQ(runBook({"import", "raw.dat"}).status, 0);
    const Outcome list = runBook({"flights", "--json"});
    rapidjson::Document json;
    json.Parse(list.out.c_str());
    ASSERT_FALSE(json.HasParseError()) << list.out;
    ASSERT_EQ(json["flights"].Size(), 3U);
    std::int64_t exact = 0;
    for (const auto& flight : json["flights"].GetArray())
        exact += flight["engine_time_s"].GetInt64();
    EXPECT_EQ(json["totals"]["engine_time_s"].GetInt64(), exact);
    const std::int64_t each = json["flights"][0]["engine_time_s"].GetInt64();
    ASSERT_EQ(each % 60, 33) << "the case needs rows that round up";
    // Rounds to the nearest minute, halves up: (753 + 30) / 60 = 13, while (2259 + 30) / 60 = 38,
    // against the rows' 3 * 13 = 39.
    const std::int64_t rowMinutes = (each + 30) / 60;
    ASSERT_NE(3 * rowMinutes, (exact + 30) / 60) << "the case needs sums that differ";

    const Outcome table = runBook({"flights", "--wide"});
    // The last line of the wide table is its total row, which must read 0:39.
    const std::string total = lines(table.out).back();
    EXPECT_TRUE(has(total, "0:" + std::to_string(3 * rowMinutes))) << table.out;

    const Outcome csv = runBook({"flights", "--csv"});
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines(csv.out)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    // A header, three flight rows and the total row.
    ASSERT_EQ(rows.size(), 5U) << csv.out;
    std::size_t column = 0;
    // Finds the engine_time_min column by its header name rather than by position.
    while (column < rows[0].size() && rows[0][column] != "engine_time_min")
        ++column;
    ASSERT_LT(column, rows[0].size()) << csv.out;
    double sum = 0;
    for (std::size_t k = 1; k <= 3; ++k)
        sum += std::stod(rows[k][column]);
    // The total row must equal the sum of the values as written in the rows, not a figure
    // recomputed from the exact seconds.
    EXPECT_DOUBLE_EQ(std::stod(rows[4][column]), sum) << csv.out;
}

} // namespace

// kvbook totals: the All row is the sum of the minutes its rows show. Two loggers whose engine ran
// 12 min 33 s each show 0:13 each; the All row says 0:26, where the seconds' sum rounds to 0:25.
TEST(BookTotalsAsShown, TheAllRowIsTheSumOfTheLoggersRows) {
    TempDir dir;
    writeBytes("a.dat", circuit(T, 33));
    writeBytes("b.dat", circuit(T + 7200, 33));
    // Two device IDs make two loggers, each with one flight of 753 s.
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3A", "a.dat"}).status, 0);
    ASSERT_EQ(runBook({"import", "--device", "4B:56:02:1F:3B", "b.dat"}).status, 0);
    const Outcome json = runBook({"totals", "--json"});
    rapidjson::Document totals;
    totals.Parse(json.out.c_str());
    ASSERT_FALSE(totals.HasParseError()) << json.out;
    const std::int64_t exact = totals["totals"]["engine_time_s"].GetInt64();
    // 2 * 753 = 1506 s, which rounds to (1506 + 30) / 60 = 25 minutes, while each row shows 13.
    ASSERT_EQ(exact, 2 * 753) << "JSON keeps the exact seconds";
    const Outcome table = runBook({"totals", "--wide"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> rows;
    for (const std::string& line : lines(table.out))
        if (has(line, "4B:56") || line.starts_with("All")) rows.push_back(line);
    ASSERT_EQ(rows.size(), 3U) << table.out;
    EXPECT_TRUE(has(rows[0], " 0:13 ")) << table.out;
    EXPECT_TRUE(has(rows[1], " 0:13 ")) << table.out;
    // 13 + 13 = 26 is shown, not the 25 that the exact seconds would give.
    EXPECT_TRUE(has(rows[2], " 0:26 ")) << table.out;
    EXPECT_FALSE(has(rows[2], " 0:25 ")) << table.out;
}
