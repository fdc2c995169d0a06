// SPDX-License-Identifier: GPL-2.0-or-later
// The log record: its time, the point-record window (with its clock-given end) and decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "records/record.h"
#include "tests/logs_analysis_support.h"

namespace {

using analysistest::bytesOf;
using analysistest::Record;
using analysistest::Stored;

// Builds a record that sets only the type byte and the time, so each window case below differs
// from the others in just those two fields.
Record typed(std::uint8_t type, std::uint32_t time) {
    Stored s;
    s.type = type;
    s.time = time;
    return bytesOf(s);
}

// Bytes 0 and 5 are set around the four time bytes to show they are not read. 80 01 FE 7F gives
// 0x8001FE7F: the top bit stays a magnitude bit with no sign extension, and an all-0xFF record
// gives the largest time.
TEST(RecordTime, ReadsBytesOneToFourBigEndianUnsigned) {
    Record r = analysistest::filled(0);
    r[0] = 0xAA;
    r[1] = 0x80;
    r[2] = 0x01;
    r[3] = 0xFE;
    r[4] = 0x7F;
    r[5] = 0x55;
    EXPECT_EQ(records::recordTime(r.data()), 0x8001FE7FU);
    EXPECT_EQ(records::recordTime(analysistest::filled(0xFF).data()), 0xFFFFFFFFU);
}

// `limit` is the last second of the window passed to isPointRecord, and `point` is the expected
// answer.
struct WindowCase {
    std::uint8_t type;
    std::uint32_t time;
    std::uint32_t limit;
    bool point;
};

// The window runs from 1614890434 through the limit, and both ends count. Only type 1 qualifies,
// and raising the limit moves just the upper bound.
TEST(IsPointRecord, TypeByteAndInclusiveUnsignedWindow) {
    constexpr std::uint32_t last = records::POINT_TIME_LAST;
    const WindowCase cases[] = {
        {1, 1614890433U, last, false},        // a second before the window
        {1, 1614890434U, last, true},         // first second
        {1, 1854890432U, last, true},         // last second
        {1, 1854890433U, last, false},        // a second after
        {1, 0x80000000U, last, false},        // 2^31: unsigned, above the window, never negative
        {1, 0xFFFFFFFFU, last, false},        // erased memory's time
        {1, 0U, last, false},                 //
        {0, 1700000000U, last, false},        // other record types inside the window
        {2, 1700000000U, last, false},        //
        {0xFF, 1700000000U, last, false},     //
        {1, 1854890433U, 1900000000U, true},  // a later limit from the clock
        {1, 1900000000U, 1900000000U, true},  //
        {1, 1900000001U, 1900000000U, false}, //
        {1, 0xFFFFFFFFU, 0xFFFFFFFFU, true},  //
        {1, 1614890433U, 0xFFFFFFFFU, false}, // the lower bound stays
    };
    // The failure message names the case, because the same assertion runs for every row.
    for (const WindowCase& c : cases) {
        EXPECT_EQ(records::isPointRecord(typed(c.type, c.time).data(), c.limit), c.point)
            << "type " << int{c.type} << " time " << c.time << " limit " << c.limit;
    }
}

// Expected limit: the larger of POINT_TIME_LAST and now plus 365 days, capped at 0xFFFFFFFF. For
// 2030-01-01 that is 1893456000 + 31536000 = 1924992000. A clock before 1970 keeps the fixed end.
TEST(PointTimeLimit, TheLaterOfTheFixedEndAndOneYearAfterTheClock) {
    // A year is taken as 365 days, with no leap day: 31536000 seconds.
    constexpr std::int64_t year = 365LL * 86400;
    const struct {
        std::int64_t now;
        std::uint32_t limit;
    } cases[] = {
        {1749896459, records::POINT_TIME_LAST}, // 2025: the fixed end
        {0, records::POINT_TIME_LAST},          //
        {-1000, records::POINT_TIME_LAST},      // a clock before 1970
        {records::POINT_TIME_LAST - year,
         records::POINT_TIME_LAST}, // exactly a year before the end
        {records::POINT_TIME_LAST - year + 1, records::POINT_TIME_LAST + 1},
        {1893456000, 1893456000 + 31536000U}, // 2030-01-01
        {0xFFFFFFFFLL - year, 0xFFFFFFFFU},   // reaches the end of 32-bit time
        {0x7FFFFFFFFFFFLL, 0xFFFFFFFFU},      // far beyond: saturates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records::pointTimeLimit(static_cast<std::time_t>(c.now)), c.limit) << c.now;
    }
}

// The value is compared as "%f" text with six decimals, not as a float. So 0x42487E6B must print
// 50.123455.
std::string sixDecimals(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

TEST(DecodeRecord, CoordinatesAreBigEndianSinglePrecision) {
    const struct {
        std::uint32_t stored;
        const char* printed;
    } cases[] = {
        {0x42480000, "50.000000"},  {0x42487E6B, "50.123455"},  {0x419F0329, "19.876543"},
        {0xC2480000, "-50.000000"}, {0x00000000, "0.000000"},   {0x80000000, "-0.000000"},
        {0x3F800000, "1.000000"},   {0xC1A00000, "-20.000000"},
    };
    for (const auto& c : cases) {
        Stored s;
        s.lat = c.stored;
        // Flipping the IEEE sign bit negates the value. For 0x00000000 this gives -0.0, which
        // still equals -0.0f's negation in the check below.
        s.lon = c.stored ^ 0x80000000U; // the same number with the other sign
        const records::KVdata d = records::decodeRecord(bytesOf(s).data());
        EXPECT_EQ(sixDecimals(d.lat), c.printed) << std::hex << c.stored;
        EXPECT_EQ(d.lon, -d.lat);
    }
    // A quiet NaN and negative infinity are decoded as they are stored; nothing turns them into
    // ordinary numbers.
    Stored nan;
    nan.lat = 0x7FC00000;
    nan.lon = 0xFF800000;
    const records::KVdata d = records::decodeRecord(bytesOf(nan).data());
    EXPECT_TRUE(std::isnan(d.lat));
    EXPECT_TRUE(std::isinf(d.lon) && d.lon < 0);
}

// Each field has its own width and sign. Speed 0xC8 reads as 200, AltitudeGps 0xFFFE as -2, course
// 0x5A doubled to 180, and rpm 0x0190 = 400 times ten to 4000. Vario 0xFFFB is signed, so it reads
// as -5.
TEST(DecodeRecord, WidthsSignsAndScales) {
    Stored s;
    s.speed = 0xC8;
    s.altitudeGps = 0xFFFE;
    s.course = 0x5A;
    s.satellites = 0xF1;
    s.rpm = 0x0190;
    s.t1 = 0x8000;
    s.t2 = 0x7FFF;
    s.tz = 0xF6;
    s.fuel = 0xF6;
    s.pressure = 0xFFFF;
    s.altitude = 0x00FA;
    s.vario = 0xFFFB;
    const records::KVdata d = records::decodeRecord(bytesOf(s).data());
    EXPECT_EQ(d.speed, 200);
    EXPECT_EQ(d.AltitudeGPS, -2);
    EXPECT_EQ(d.Course, 180);
    EXPECT_EQ(d.Satelites, 0xF1);
    EXPECT_EQ(d.RPM, 4000);
    EXPECT_EQ(d.T1, -32768);
    EXPECT_EQ(d.T2, 32767);
    EXPECT_EQ(d.Tz, -10);   // F6 as a signed byte ...
    EXPECT_EQ(d.Fuel, 246); // ... and as an unsigned one
    EXPECT_EQ(d.Pressure, 65535);
    EXPECT_EQ(d.Altitude, 250);
    EXPECT_EQ(d.Vario, -5);
}

// Doubling the course is not cut to a byte, so 0xFF gives 510. Ten times the rpm is cut to 16
// bits: 0x199A = 6554 gives 65540 mod 65536 = 4, and 0xFFFF gives 655350 mod 65536 = 65526.
TEST(DecodeRecord, CourseDoublesAndRpmWrapsAtSixteenBits) {
    const struct {
        std::uint8_t course;
        std::uint16_t courseDegrees;
        std::uint16_t rpm;
        std::uint16_t rpmDecoded;
    } cases[] = {
        {0x00, 0, 0x0000, 0},       {0x5A, 180, 0x0190, 4000}, {0xFF, 510, 0x199A, 4},
        {0x80, 256, 0x1999, 65530}, {0x01, 2, 0xFFFF, 65526},
    };
    for (const auto& c : cases) {
        Stored s;
        s.course = c.course;
        s.rpm = c.rpm;
        const records::KVdata d = records::decodeRecord(bytesOf(s).data());
        EXPECT_EQ(d.Course, c.courseDegrees) << int{c.course};
        EXPECT_EQ(d.RPM, c.rpmDecoded) << c.rpm;
    }
}

// Zero and negative altitudes, down to -32768, become 1. Positive ones pass through unchanged, up
// to 32767.
TEST(CoordinateAltitude, ValuesUpToZeroBecomeOne) {
    EXPECT_EQ(records::coordinateAltitude(-5), 1);
    EXPECT_EQ(records::coordinateAltitude(0), 1);
    EXPECT_EQ(records::coordinateAltitude(-32768), 1);
    EXPECT_EQ(records::coordinateAltitude(1), 1);
    EXPECT_EQ(records::coordinateAltitude(250), 250);
    EXPECT_EQ(records::coordinateAltitude(32767), 32767);
}

} // namespace
