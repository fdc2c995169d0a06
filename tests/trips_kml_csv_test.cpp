// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' own KML and CSV writers: what each point becomes, which points they keep, and the
// trips whose records changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exports/csv.h"
#include "exports/kml.h"
#include "tests/support.h"
#include "tests/trips_writer_support.h"

namespace {

using writertest::Fix;
using writertest::kJune14;
using writertest::pointAt;

// Pairs the writer's outcome with everything it wrote to standard output.
struct Written {
    exports::WriteOutcome outcome;
    std::string text;
};

// Runs one writer over the fixes with captured streams and passes utc and readable through to
// writeTrip. Any text on the error stream fails the calling test, so every case also checks that
// the writer stays silent.
Written write(exports::TripWriter writer, const std::vector<Fix>& fixes, bool utc = true,
              bool readable = true) {
    testsupport::Capture out;
    testsupport::Capture err;
    const exports::WriteOutcome outcome =
        writertest::writeTrip(writer, fixes, out.stream(), err.stream(), {}, utc, readable);
    EXPECT_EQ(err.text(), "");
    return {outcome, out.text()};
}

// Counts matches that may overlap, because each search restarts one character after the last hit:
// "aa" is found 3 times in "aaaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Three usable points and two without a position, at 06:10:00 to 06:10:04 UTC.
std::vector<Fix> mixedTrip() {
    // The fourth point's longitude of 180.5 lies beyond 180, so its CSV row at 06:10:03 leaves
    // latitude and longitude empty, like the unusable second point's row.
    return {{kJune14, pointAt(52.52F, 13.4F)},
            {kJune14 + 1, writertest::unusablePoint()},
            {kJune14 + 2, pointAt(52.522F, 13.402F)},
            {kJune14 + 3, pointAt(52.523F, 180.5F)},
            {kJune14 + 4, pointAt(52.524F, 13.404F)}};
}

// Every point record keeps its own row, usable or not. Only the position columns vary, because
// pointAt gives the same logger values each time.
TEST(CsvWriter, HeaderAndOneRowPerPointRecordWithCrLf) {
    const Written w = write(exports::writeCsv, mixedTrip());
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written);
    const std::string expected =
        std::string(exports::KVTRIPS_CSV_HEADER) + "\r\n" +
        "2025-06-14T06:10:00Z,2025-06-14T06:10:00Z,52.52,13.4,420,410,54,90,8,2480,85,91,21,70,1,"
        "1002\r\n"
        "2025-06-14T06:10:01Z,2025-06-14T06:10:01Z,,,420,410,54,90,8,2480,85,91,21,70,1,1002\r\n"
        "2025-06-14T06:10:02Z,2025-06-14T06:10:02Z,52.522,13.402,420,410,54,90,8,2480,85,91,21,70,"
        "1,"
        "1002\r\n"
        "2025-06-14T06:10:03Z,2025-06-14T06:10:03Z,,,420,410,54,90,8,2480,85,91,21,70,1,1002\r\n"
        "2025-06-14T06:10:04Z,2025-06-14T06:10:04Z,52.524,13.404,420,410,54,90,8,2480,85,91,21,70,"
        "1,"
        "1002\r\n";
    EXPECT_EQ(w.text, expected);
}

// With utc false, the first column stays in UTC with Z and the second is local time with its
// offset. In NST3:30, for example, 06:10:00Z becomes 02:40:00-03:30.
TEST(CsvWriter, PositionsAreTheShortestTextOfTheFloatAndTimesCarryTheirOffset) {
    const struct {
        float lat;
        float lon;
        const char* zone;
        // The floats print as their shortest text, so -180.0F gives "-180" and 0.00001F gives
        // "0.00001".
        const char* expected; // the row up to gps_altitude_m
    } cases[] = {
        {-33.86785F, 151.20732F, testsupport::kDaylightSavingZone,
         "2025-06-14T06:10:00Z,2025-06-14T08:10:00+02:00,-33.86785,151.20732,"},
        {0.00001F, -180.0F, "NST3:30",
         "2025-06-14T06:10:00Z,2025-06-14T02:40:00-03:30,0.00001,-180,"},
        {90.0F, 180.0F, "UTC0", "2025-06-14T06:10:00Z,2025-06-14T06:10:00+00:00,90,180,"},
    };
    for (const auto& c : cases) {
        testsupport::ScopedTimeZone zone(c.zone);
        const Written w = write(exports::writeCsv, {{kJune14, pointAt(c.lat, c.lon)}}, false);
        // The first row starts after the header's CR and LF, hence the +2.
        const std::size_t row = w.text.find("\r\n") + 2;
        EXPECT_EQ(w.text.substr(row, std::string(c.expected).size()), c.expected) << c.zone;
    }
}

TEST(KmlWriter, TimedTrackOfTheUsablePointsWithTheLoggersValues) {
    const Written w = write(exports::writeKml, mixedTrip());
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written);
    const std::string& kml = w.text;
    EXPECT_EQ(occurrences(kml, "<gx:Track>"), 1U);
    EXPECT_EQ(occurrences(kml, "<when>"), 3U + 2U); // the track's and the start's and end's
    EXPECT_EQ(occurrences(kml, "<gx:coord>"), 3U);
    // The schema declares nine arrays, and each holds one value per usable point: 9 times 3 gives
    // 27 values.
    EXPECT_EQ(occurrences(kml, "<gx:SimpleArrayField "), 9U);
    EXPECT_EQ(occurrences(kml, "<gx:SimpleArrayData "), 9U);
    EXPECT_EQ(occurrences(kml, "<gx:value>"), 9U * 3U);
    // Every altitude is marked absolute, and none is relative to the ground.
    EXPECT_EQ(occurrences(kml, "<altitudeMode>absolute</altitudeMode>"), 3U);
    EXPECT_EQ(occurrences(kml, "relativeToGround"), 0U);
    // Track coordinates are longitude, latitude and altitude separated by spaces, while the Start
    // point joins the same three with commas.
    for (const char* part : {
             "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
             "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">",
             "<name>Trip 2025-06-14T06:10:00Z</name>",
             "<when>2025-06-14T06:10:00Z</when>\n<when>2025-06-14T06:10:02Z</when>\n"
             "<when>2025-06-14T06:10:04Z</when>\n<gx:coord>13.4 52.52 420</gx:coord>\n"
             "<gx:coord>13.402 52.522 420</gx:coord>\n<gx:coord>13.404 52.524 420</gx:coord>\n",
             "<gx:SimpleArrayField name=\"rpm\" type=\"int\"><displayName>RPM</displayName>",
             "<SchemaData schemaUrl=\"#kvtrips\">",
             "<gx:SimpleArrayData name=\"speed\">\n<gx:value>54</gx:value>\n<gx:value>54</gx:value>"
             "\n<gx:value>54</gx:value>\n</gx:SimpleArrayData>",
             "<Placemark><name>Start</name><TimeStamp><when>2025-06-14T06:10:00Z</when></TimeStamp>"
             "<Point><altitudeMode>absolute</altitudeMode><coordinates>13.4,52.52,420</"
             "coordinates>",
             "<Placemark><name>End</name><TimeStamp><when>2025-06-14T06:10:04Z</when>",
         })
        EXPECT_NE(kml.find(part), std::string::npos) << part;
    // The 19 characters are "</Document>\n</kml>\n", which checks that the file ends there with a
    // newline.
    EXPECT_EQ(kml.substr(kml.size() - 19), "</Document>\n</kml>\n");
}

// With no usable position the track has no coordinates and there is no Start or End mark, so a
// single Placemark remains.
TEST(KmlWriter, TripWithoutPositionsHasAnEmptyTrackAndNoEnds) {
    const Written w = write(exports::writeKml, {{kJune14, writertest::unusablePoint()}});
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written);
    EXPECT_EQ(occurrences(w.text, "<gx:coord>"), 0U);
    EXPECT_EQ(occurrences(w.text, "<Placemark>"), 1U);
}

// When false is passed as readable, both writers return RecordsChanged instead of Written.
TEST(KmlCsvWriters, RecordsThatChangedSinceReadingAreReported) {
    for (const exports::TripWriter writer : {exports::writeKml, exports::writeCsv})
        EXPECT_EQ(write(writer, mixedTrip(), true, false).outcome,
                  exports::WriteOutcome::RecordsChanged);
}

// The CSV holds the header plus one CRLF-ended line per point, so 32768 points give 32769 line
// ends.
TEST(KmlCsvWriters, LongTripKeepsEveryPoint) {
    const std::vector<Fix> fixes =
        writertest::straightTrip(kJune14, 32768, 40.0F, -3.7F, 0.00001F, 0.00002F);
    EXPECT_EQ(occurrences(write(exports::writeKml, fixes).text, "<gx:coord>"), 32768U);
    EXPECT_EQ(occurrences(write(exports::writeCsv, fixes).text, "\r\n"), 32769U);
}

} // namespace
