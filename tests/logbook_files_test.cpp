// SPDX-License-Identifier: GPL-2.0-or-later
// The logbook files' rules: aircraft classes and ForeFlight's codes, durations, the EASA figures
// of each role and the pages' totals, units, and terminal tables that fit their width.
#include <gtest/gtest.h>

#include <sstream>

#include "logbook/aircraftclass.h"
#include "logbook/easa.h"
#include "logbook/easa_pages.h"
#include "logbook/filetext.h"
#include "logbook/logbookfiles.h"
#include "logbook/texttable.h"
#include "logbook/units.h"
#include "tests/logbook_samples.h"

namespace {

using logbook::EasaFigures;
using logbook::Role;

// Each case gives a class name as looked up, the tailwheel flag passed to foreflightGear, and the
// category, class, ForeFlight gear code and multi-engine flag expected for it. ASEL appears twice,
// and only the tailwheel flag tells those two cases apart.
TEST(LogbookClasses, MapOntoForeFlightCodesAndEasaEngines) {
    struct Case {
        const char* name;
        bool tailwheel;
        const char* category;
        const char* klass;
        const char* gear;
        bool multiEngine;
    } cases[] = {
        {"ASEL", false, "airplane", "airplane_single_engine_land", "fixed_tricycle", false},
        {"ASEL", true, "airplane", "airplane_single_engine_land", "fixed_tailwheel", false},
        {"AMEL", false, "airplane", "airplane_multi_engine_land", "fixed_tricycle", true},
        {"ASES", true, "airplane", "airplane_single_engine_sea", "floats", false},
        {"glider", false, "glider", "glider", "fixed_tailwheel", false},
        {"weight-shift", false, "weight_shift_control", "weight_shift_control_land",
         "fixed_tricycle", false},
        {"powered-parachute", false, "powered_parachute", "powered_parachute_land",
         "fixed_tricycle", false},
        {"gyroplane", false, "rotorcraft", "rotorcraft_gyroplane", "fixed_tricycle", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const logbook::AircraftClass* found = logbook::findAircraftClass(c.name);
        // ASSERT_NE ends the test on a failed lookup, so the checks below never dereference a null
        // pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->category, c.category);
        EXPECT_EQ(found->klass, c.klass);
        // The gear depends on the class as well as the flag: ASEL gives fixed_tricycle or
        // fixed_tailwheel by the flag, ASES gives floats even with the flag set, and the glider
        // gives fixed_tailwheel with the flag clear.
        EXPECT_EQ(logbook::foreflightGear(*found, c.tailwheel), c.gear);
        EXPECT_EQ(found->multiEngine, c.multiEngine);
    }
    // The lookup matches the name exactly, so lower-case "asel" finds nothing, and neither does an
    // empty name.
    EXPECT_EQ(logbook::findAircraftClass("asel"), nullptr);
    EXPECT_EQ(logbook::findAircraftClass(""), nullptr);
    // The list of names is comma-separated, with AMEL directly after ASEL.
    EXPECT_NE(logbook::aircraftClassNames().find("ASEL, AMEL"), std::string::npos);
}

// Both texts are rounded to whole minutes first. For example, 29 s gives 0 min, while 30 s gives 1
// min, which is 0.02 h and 0:01. 3900 s is 65 min, giving 1.08 and 1:05. 5399 s rounds up to 90
// min, giving 1:30 rather than 1:29. The hours never wrap at 24, as 212:30 shows.
TEST(LogbookFileText, DurationsFromWholeMinutes) {
    struct Case {
        std::int64_t seconds;
        const char* decimal;
        const char* hoursMinutes;
    } cases[] = {{0, "0.00", "0:00"},
                 {29, "0.00", "0:00"},
                 {30, "0.02", "0:01"},
                 {3900, "1.08", "1:05"},
                 {80 * 60, "1.33", "1:20"},
                 {90 * 60 - 1, "1.50", "1:30"},
                 {212 * 3600 + 1800, "212.50", "212:30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(logbook::decimalHours(c.seconds), c.decimal);
        EXPECT_EQ(logbook::hoursMinutesText(c.seconds), c.hoursMinutes);
    }
    // With the second argument true, a zero duration gives an empty field rather than 0.00.
    EXPECT_EQ(logbook::decimalHours(0, true), "");
    // Distances keep two decimals, and an absent value gives an empty field.
    EXPECT_EQ(logbook::meterText(1234.567), "1234.57");
    EXPECT_EQ(logbook::meterText(std::nullopt), "");
}

// A field is quoted only when it holds a comma, a quote or a line break, and inner quotes are
// doubled. A line break stays inside the quotes. Non-ASCII letters are left as they are, and the
// row ends in CRLF.
TEST(LogbookFileText, CsvFieldsQuotedOnlyWhenNeeded) {
    std::string out;
    logbook::appendCsvRow(out, {"plain", "a,b", "say \"hi\"", "two\nlines", "Außen"});
    EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",Außen\r\n");
}

// One flight is run through every role. Solo fills the single-engine column even with no class
// given. Dual moves the time from PIC to dual and leaves the PIC name empty. Instructor on AMEL
// puts the hour in the multi-engine column and counts it as both PIC and instructor time. Total
// time and the day and night landings are the same for every role.
TEST(LogbookEasa, EachRoleFillsItsFunctionColumns) {
    struct Case {
        Role role;
        const char* aircraftClass;
        std::int64_t se, me, pic, dual, instructor;
        const char* picName;
    } cases[] = {
        {Role::Pic, "ASEL", 3600, 0, 3600, 0, 0, "Ana Testpilot"},
        {Role::Solo, "", 3600, 0, 3600, 0, 0, "Ana Testpilot"},
        {Role::Dual, "ASEL", 3600, 0, 0, 3600, 0, ""},
        {Role::Instructor, "AMEL", 0, 3600, 3600, 0, 3600, "Ana Testpilot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(logbook::roleText(c.role));
        logbook::LogbookEntry entry =
            logbooktest::recorded(logbooktest::utc(2025, 6, 1, 8, 0), 60, 3, 1);
        entry.role = c.role;
        entry.aircraftClass = c.aircraftClass;
        entry.landingsNight = 1;
        const EasaFigures figures = logbook::easaFigures(entry);
        EXPECT_EQ(figures.singlePilotSe_s, c.se);
        EXPECT_EQ(figures.singlePilotMe_s, c.me);
        EXPECT_EQ(figures.total_s, 3600);
        EXPECT_EQ(figures.pic_s, c.pic);
        EXPECT_EQ(figures.dual_s, c.dual);
        EXPECT_EQ(figures.instructor_s, c.instructor);
        EXPECT_EQ(figures.landingsDay, 2);
        EXPECT_EQ(figures.landingsNight, 1);
        // Column 11 of the EASA row holds the PIC's name.
        EXPECT_EQ(logbook::easaRow(entry)[11], c.picName);
    }
}

TEST(LogbookEasa, RowTakesBlockTimesAndFallsBackToTakeoffAndLanding) {
    const auto entries = logbooktest::sampleEntries();
    const std::vector<std::string> recorded = logbook::easaRow(entries[0]);
    // The row has exactly one field per column header.
    ASSERT_EQ(recorded.size(), logbook::easaColumns().size());
    EXPECT_EQ(recorded[0], "2025-06-14");
    // Column 2 is the departure time and column 4 the arrival time. For a recorded flight they
    // come from the block times, not from the take-off and landing.
    EXPECT_EQ(recorded[2], "06:07"); // first movement, not the take-off at 06:12
    EXPECT_EQ(recorded[4], "07:12");
    const logbook::LogbookEntry& hand = entries[7];
    ASSERT_TRUE(hand.addedByHand);
    // The entry added by hand has no recorded movement, so its row falls back to its take-off and
    // landing times.
    const std::vector<std::string> added = logbook::easaRow(hand);
    EXPECT_EQ(added[2], "14:05");
    EXPECT_EQ(added[4], "14:50");
    EXPECT_EQ(added[8], "0:45"); // a twin: multi-engine
}

TEST(LogbookFiles, PassengerFlightsAreLeftOutOfEveryFile) {
    const auto entries = logbooktest::sampleEntries();
    const auto passengers = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const logbook::LogbookEntry& entry) {
            return entry.role == Role::Passenger;
        }));
    ASSERT_EQ(passengers, 1u);
    // Lines are counted by '\n', so the CRLF row endings are counted once each.
    auto lines = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // Header plus a row per pilot's flight.
    EXPECT_EQ(lines(logbook::easaCsv(entries)), entries.size() - passengers + 1);
    EXPECT_EQ(lines(logbook::myflightbookCsv(entries)), entries.size() - passengers + 1);
    // Title, blank, aircraft table (title, types, header, 2 aircraft), blank, flights table.
    EXPECT_EQ(lines(logbook::foreflightFile(entries)), 2 + 5 + 1 + 3 + entries.size() - passengers);
    // The EASA file for entry 6 alone equals the file for no entries, so that entry adds no row
    // and leaves only the header.
    EXPECT_EQ(logbook::easaCsv({}), logbook::easaCsv(std::span(entries).subspan(6, 1)));
}

// With 29 one-hour flights and 14 rows per page, the pages hold 14, 14 and 1 flights. Each page's
// previous totals are the carried totals plus all earlier pages, and its running totals are
// previous plus the page. On page 2, for example, previous is 100 + 28 = 128 h and the running day
// landings are 300 + 2 × 29 = 358.
TEST(LogbookEasaPages, TotalsCarryFromPageToPage) {
    EasaFigures hour;
    hour.total_s = 3600;
    hour.landingsDay = 2;
    EasaFigures carried;
    carried.total_s = 100 * 3600;
    carried.landingsDay = 300;
    const std::vector<EasaFigures> flights(29, hour);
    const auto pages = logbook::easaPageTotals(flights, 14, carried);
    ASSERT_EQ(pages.size(), 3u);
    const std::size_t counts[] = {14, 14, 1};
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(pages[p].first, 14 * p);
        EXPECT_EQ(pages[p].count, counts[p]);
        EXPECT_EQ(pages[p].page.total_s, static_cast<std::int64_t>(counts[p]) * 3600);
        EXPECT_EQ(pages[p].previous.total_s, (100 + 14 * static_cast<std::int64_t>(p)) * 3600);
        EXPECT_EQ(pages[p].running.landingsDay, 300 + 2 * (14 * p + counts[p]));
    }
    // No flight: one page that carries the totals in and out.
    const auto empty = logbook::easaPageTotals({}, 14, carried);
    // Even with no flights one page is produced, so the brought-forward totals still appear.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].count, 0u);
    EXPECT_EQ(empty[0].running, carried);
}

TEST(LogbookEasaPages, PagesHoldTheirRowsAndNameTheirZone) {
    const auto entries = logbooktest::sampleEntries(); // 13 flights, 12 of the pilot
    logbook::EasaPagesOptions options;
    options.rowsPerPage = 5;
    options.holder = "Ana <Testpilot>";
    const std::string html = logbook::easaPagesHtml(entries, options);
    auto count = [&html](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = html.find(what); at != std::string::npos;
             at = html.find(what, at + 1))
            ++n;
        return n;
    };
    // Twelve pilot's flights at 5 per page give 5, 5 and 2 rows, so 3 pages.
    EXPECT_EQ(count("<section class=\"page\">"), 3u);
    EXPECT_EQ(count("Total this page"), 3u);
    // Every page has the same 8 styled rows, so the last page's 2 flights are filled out to the
    // full 5, with 3 more rows beneath.
    EXPECT_EQ(count("<tr style="), 3u * (5 + 3));
    EXPECT_NE(html.find("Page 3 of 3"), std::string::npos);
    // The holder's name is HTML-escaped.
    EXPECT_NE(html.find("Ana &lt;Testpilot&gt;"), std::string::npos);
    EXPECT_NE(html.find("@page{size:A4 landscape"), std::string::npos);
    EXPECT_NE(html.find("times in UTC"), std::string::npos);
}

// 1000 m gives 3281 ft, 185.2 km/h gives 100 kt, and 18520 m gives 10.0 NM or 18.5 km. Each unit
// name parses back to its units, and an unknown name gives nullopt.
TEST(LogbookUnits, ConvertToFeetKnotsAndNauticalMiles) {
    struct Case {
        logbook::Units units;
        const char* altitude; // of 1000 m
        const char* speed;    // of 185.2 km/h
        const char* distance; // of 18520 m
        const char* altitudeUnit;
        const char* speedUnit;
    } cases[] = {{logbook::Units::Metric, "1000", "185", "18.5", "m", "km/h"},
                 {logbook::Units::Aviation, "3281", "100", "10.0", "ft", "kt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(logbook::unitsName(c.units));
        EXPECT_EQ(logbook::altitudeText(1000, c.units), c.altitude);
        EXPECT_EQ(logbook::speedText(185.2, c.units), c.speed);
        EXPECT_EQ(logbook::distanceText(18520, c.units), c.distance);
        EXPECT_EQ(logbook::altitudeUnit(c.units), c.altitudeUnit);
        EXPECT_EQ(logbook::speedUnit(c.units), c.speedUnit);
        EXPECT_EQ(logbook::parseUnits(logbook::unitsName(c.units)), c.units);
    }
    EXPECT_EQ(logbook::parseUnits("imperial"), std::nullopt);
    // A small negative altitude prints as "0", not "-0".
    EXPECT_EQ(logbook::altitudeText(-0.2, logbook::Units::Metric), "0");
}

// getline drops each '\n', so a text ending in a line break yields no empty last line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// In these cases Fuel % (third field 3) is dropped first, at 105 columns. Alt ft (2) goes at 100
// and Speed kt (1) at 80, while the columns with 0 always stay. With the wide flag the table keeps
// every column and is not held to the width.
TEST(LogbookTable, FitsTheWidthByLeavingOutAndShortening) {
    const std::vector<logbook::TableColumn> columns{
        {"Date", false, 0, 0},    {"From", false, 0, 8}, {"To", false, 0, 8},
        {"Off", true, 0, 0},      {"Time", true, 0, 0},  {"Alt ft", true, 2, 0},
        {"Speed kt", true, 1, 0}, {"Fuel %", true, 3, 0}};
    // The second row has no fuel field.
    const std::vector<std::vector<std::string>> rows{
        {"2025-06-14", "Innsbruck Kranebitten (LOWI)", "Zürich-Kloten Flughafen (LSZH)", "06:12",
         "1:05", "9500", "110", "12"},
        {"2025-06-15", "LOWI", "LOZM", "09:05", "0:42", "7200", "95"}};
    struct Case {
        std::size_t width;
        bool wide;
        bool speed, altitude, fuel; // shown
    } cases[] = {{200, false, true, true, true},   {105, false, true, true, false},
                 {100, false, true, false, false}, {80, false, false, false, false},
                 {60, false, false, false, false}, {40, true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<std::string> lines =
            linesOf(logbook::layoutTable(columns, rows, c.wide, c.width));
        // A header and the two rows give three lines, with no separator line.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].find("Speed kt") != std::string::npos, c.speed);
        EXPECT_EQ(lines[0].find("Alt ft") != std::string::npos, c.altitude);
        EXPECT_EQ(lines[0].find("Fuel %") != std::string::npos, c.fuel);
        for (const std::string& line : lines) {
            if (!c.wide) {
                EXPECT_LE(logbook::displayWidth(line), c.width) << line;
            }
            // No line ends in padding spaces.
            EXPECT_NE(line.back(), ' ');
        }
        EXPECT_NE(lines[2].find("0:42"), std::string::npos); // essential columns stay
    }
    // Shortened texts end in an ellipsis; a multibyte letter counts as one column.
    const auto narrow = linesOf(logbook::layoutTable(columns, rows, false, 60));
    // At 60 columns the long airport names in the first row are cut and end in an ellipsis.
    EXPECT_NE(narrow[1].find("\u2026"), std::string::npos);
    // "ü" is two bytes in UTF-8 but counts as one column.
    EXPECT_EQ(logbook::displayWidth("Zürich"), 6u);
}

} // namespace
