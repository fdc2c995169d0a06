// SPDX-License-Identifier: GPL-2.0-or-later
// The FIT writer: CRC check values, field encodings and invalid values, the exact bytes of the
// header and a definition, the messages of an activity in order with their values, records
// without a fix, the sports, the local time, and the trips that get no file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "exports/fit.h"
#include "exports/fit_encoder.h"
#include "tests/support.h"
#include "tests/trips_fit_reader.h"
#include "tests/trips_writer_support.h"
#include "trips/options.h"

namespace {

using writertest::Fix;
using writertest::kJune14;
using writertest::pointAt;

// FIT's date_time of 2025-06-14 06:10:00 UTC.
constexpr std::uint64_t kJune14Fit = writertest::kJune14 - 631065600U;
// The value the lap's four position fields and the session's start latitude hold when no point of
// the trip has a fix, as the test of such a trip checks.
constexpr std::uint64_t kNoPosition = 0x7FFFFFFF;

// The result of one FIT write: the outcome, the bytes sent to the output stream and the text sent
// to the error stream.
struct Written {
    exports::WriteOutcome outcome;
    std::string bytes;
    std::string err;
};

// Runs exports::writeFit through the shared writer harness with both streams captured; utc false
// makes the activity's local timestamp follow the process's time zone, and readable false makes
// the outcome RecordsChanged, as the tests below show.
Written writeFit(const std::vector<Fix>& fixes, const exports::ExportDetails& details = {},
                 bool utc = true, bool readable = true) {
    testsupport::Capture out;
    testsupport::Capture err;
    const exports::WriteOutcome outcome = writertest::writeTrip(
        exports::writeFit, fixes, out.stream(), err.stream(), details, utc, readable);
    return {outcome, out.text(), err.text()};
}

// The global message numbers in file order, so a whole message sequence compares as one vector.
std::vector<unsigned> globals(const fitreader::File& file) {
    std::vector<unsigned> numbers;
    for (const fitreader::Message& m : file.messages)
        numbers.push_back(m.global);
    return numbers;
}

// Returns the first message with the given global number; when there is none it records a nonfatal
// failure and hands back a static default message, so the returned reference stays valid for the
// caller.
const fitreader::Message& only(const fitreader::File& file, unsigned global) {
    static const fitreader::Message none;
    for (const fitreader::Message& m : file.messages)
        if (m.global == global) return m;
    ADD_FAILURE() << "no message " << global;
    return none;
}

TEST(FitEncoding, CrcCheckValues) {
    // Runs crc16 from a start value of 0 over the bytes of a string view.
    const auto crcOf = [](std::string_view text) {
        return exports::fit::crc16(
            0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    // The nine-digit check input must give 0xBB3D, the check value of the CRC-16 that FIT uses;
    // the empty input and a single zero byte both leave the start value 0 as it was.
    EXPECT_EQ(crcOf("123456789"), 0xBB3D);
    EXPECT_EQ(crcOf(""), 0);
    EXPECT_EQ(crcOf(std::string(1, '\0')), 0);
    // Continued over pieces as over the whole, and as the bitwise reader computes it.
    const std::string text = "\x0E\x10\x54\x08\x51\x01\x00\x00.FIT\xFF\x80";
    const std::uint16_t whole = crcOf(text);
    // The CRC of the first five bytes, fed in as the start value for the rest, must equal the CRC
    // of the whole.
    EXPECT_EQ(exports::fit::crc16(
                  crcOf(text.substr(0, 5)),
                  {reinterpret_cast<const std::uint8_t*>(text.data()) + 5, text.size() - 5}),
              whole);
    EXPECT_EQ(fitreader::crc(text), whole);
    // Every length from 0 to 40 (four bytes a step and the rest one by one), from any start.
    std::string bytes;
    // Forty bytes from k × 167 + 13 modulo 256, such as 13, 180 and 91 for k = 0, 1 and 2.
    for (unsigned k = 0; k < 40; ++k)
        bytes += static_cast<char>((k * 167U + 13U) & 0xFFU);
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        // A split of 0 checks a single call from a start of 0; a split of size / 3 checks a
        // continued call, with both pieces varying in length, against the reader's bitwise CRC.
        for (const std::size_t split : {std::size_t{0}, size / 3}) {
            const std::uint16_t first = crcOf(bytes.substr(0, split));
            EXPECT_EQ(exports::fit::crc16(
                          first, {reinterpret_cast<const std::uint8_t*>(bytes.data()) + split,
                                  size - split}),
                      fitreader::crc(bytes.substr(0, size)))
                << size << " " << split;
        }
    }
    // Bytes followed by their CRC, low byte first, leave 0.
    std::string closed = text;
    closed += static_cast<char>(whole & 0xFF);
    closed += static_cast<char>(whole >> 8);
    EXPECT_EQ(crcOf(closed), 0);
}

TEST(FitEncoding, FieldValues) {
    // fitTime subtracts the FIT epoch offset, so that offset maps to 0; an earlier time such as 0
    // also gives 0 instead of wrapping the unsigned result.
    EXPECT_EQ(exports::fitTime(writertest::kJune14), kJune14Fit);
    EXPECT_EQ(exports::fitTime(631065600), 0U);
    EXPECT_EQ(exports::fitTime(0), 0U);

    const struct {
        float degrees;
        std::int32_t semicircles;
    } positions[] = {
        {0.0F, 0},
        {90.0F, 1 << 30},
        {-90.0F, -(1 << 30)},
        {45.0F, 1 << 29},
        {-180.0F, std::numeric_limits<std::int32_t>::min()},
        {180.0F, std::numeric_limits<std::int32_t>::min()}, // the same meridian as -180
        {179.99998F, 2147483466},                           // the float nearest below 180
        {52.52F, 626588012},                                // 52.52000045776367 x 2^31 / 180
        {-58.4F, -696739157},
    };
    // Degrees are scaled by 2^31 / 180 and rounded to nearest: the float just below 180 is
    // 179.99998474, which gives 2147483465.96 and so 2147483466; 180 itself would need 2^31, which
    // a signed 32-bit value cannot hold, and it lands on the minimum, like -180.
    for (const auto& p : positions)
        EXPECT_EQ(exports::fitSemicircles(p.degrees), p.semicircles) << p.degrees;

    const struct {
        std::uint8_t kmh;
        std::uint32_t mms;
    } speeds[] = {{0, 0}, {1, 278}, {36, 10000}, {54, 15000}, {255, 70833}};
    // Kilometres per hour become millimetres per second as kmh × 1000000 / 3600, rounded to
    // nearest: 1 km/h is 277.78 and is stored as 278, and 255 km/h is 70833.33 and is stored as
    // 70833.
    for (const auto& s : speeds)
        EXPECT_EQ(exports::fitSpeed(s.kmh), s.mms) << int{s.kmh};

    const struct {
        int metres;
        std::uint32_t stored;
    } altitudes[] = {{0, 2500},           {410, 4550},           {-420, 400},    {-500, 0},
                     {-501, 0xFFFFFFFFU}, {-32768, 0xFFFFFFFFU}, {32767, 166335}};
    // Metres are stored as (m + 500) × 5, so 410 m gives 4550 and -500 m gives 0; anything below
    // -500 m would go negative and is stored as the invalid 0xFFFFFFFF instead.
    for (const auto& a : altitudes)
        EXPECT_EQ(exports::fitAltitude(a.metres), a.stored) << a.metres;

    EXPECT_EQ(exports::fitSport(exports::Sport::Generic), 0);
    EXPECT_EQ(exports::fitSport(exports::Sport::Flying), 20);
    EXPECT_EQ(exports::fitSport(exports::Sport::Driving), 24);

    // The serial number is the last four octets of the colon-separated hex device ID, read without
    // regard to case; the leading octet 4B is dropped, and an empty ID gives 0.
    EXPECT_EQ(exports::fitSerialNumber("4B:56:02:1F:3A"), 0x56021F3AU);
    EXPECT_EQ(exports::fitSerialNumber("4b:56:02:1f:3a"), 0x56021F3AU);
    EXPECT_EQ(exports::fitSerialNumber("00:00:00:00:07"), 7U);
    EXPECT_EQ(exports::fitSerialNumber(""), 0U);
}

TEST(FitEncoding, DefinitionAndDataBytesWithInvalidValues) {
    using exports::fit::BaseType;
    const exports::fit::Field fields[] = {{253, BaseType::Uint32}, {0, BaseType::Sint32},
                                          {13, BaseType::Sint8},   {2, BaseType::Uint16},
                                          {1, BaseType::Enum},     {3, BaseType::Uint32z},
                                          {4, BaseType::Sint16},   {5, BaseType::Uint8}};
    // Global message 20 with eight fields of different base types, defined below as local message
    // 3.
    const exports::fit::Layout layout{20, fields};
    testsupport::Capture out;
    // The encoder writes into a 4096-byte TextBuffer attached to the captured stream; the flush
    // below is needed before the bytes reach out.text().
    std::vector<char> storage(4096);
    records::TextBuffer text(storage);
    text.attach(out.stream());
    exports::fit::Encoder encoder(text);
    encoder.define(3, layout);
    // Two values given: the other six fields hold their base type's invalid value.
    encoder.data(3, layout, {0x01020304U, static_cast<std::uint32_t>(-2)});
    text.flush();
    // written() must count exactly one definition plus one data message of this layout, which is
    // the 50 bytes of the expected string.
    EXPECT_EQ(encoder.written(),
              exports::fit::definitionSize(layout) + exports::fit::dataSize(layout));
    const std::string expected("\x43\x00\x00\x14\x00\x08"
                               "\xFD\x04\x86\x00\x04\x85\x0D\x01\x01\x02\x02\x84"
                               "\x01\x01\x00\x03\x04\x8C\x04\x02\x83\x05\x01\x02"
                               "\x03\x04\x03\x02\x01\xFE\xFF\xFF\xFF"
                               "\x7F\xFF\xFF\xFF\x00\x00\x00\x00\xFF\x7F\xFF",
                               50);
    EXPECT_EQ(out.text(), expected);
}

TEST(FitWriter, HeaderOfAOnePointTrip) {
    // A single point with a fix, written with the UTC and readable defaults.
    const Written w = writeFit({{kJune14, pointAt(52.5F, 13.4F)}});
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written) << w.err;
    // Definitions 21 + 15 + 24 + 18 + 42 + 45 + 27 = 192 bytes; data: file_id 14, two events
    // 14, a record with a fix 22, lap 40, session 37, activity 18 = 145.
    const std::string header("\x0E\x10\x54\x08\x51\x01\x00\x00.FIT", 12);
    // The 14-byte file header, the 337 bytes of definitions and data counted above, and the 2-byte
    // file CRC.
    ASSERT_EQ(w.bytes.size(), 14U + 337U + 2U);
    EXPECT_EQ(w.bytes.substr(0, 12), header);
    // The header's own CRC sits little-endian right after its first 12 bytes.
    EXPECT_EQ(fitreader::little(w.bytes, 12, 2), fitreader::crc(header));
    const fitreader::File file = fitreader::read(w.bytes);
    EXPECT_EQ(file.error, "");
    // The protocol and profile versions are read back from the header.
    EXPECT_EQ(file.protocol, 0x10U);
    EXPECT_EQ(file.profile, 2132U);
}

// Three points over five seconds; the middle one has no usable fix but has a temperature of -40.
TEST(FitWriter, MessagesOfAnActivityInOrder) {
    exports::ExportDetails details;
    details.deviceId = "4B:56:02:1F:3A";
    details.sport = exports::Sport::Flying;
    std::vector<Fix> fixes = {{kJune14, pointAt(52.5F, 13.4F, 420, 410)},
                              {kJune14 + 1, writertest::unusablePoint()},
                              {kJune14 + 5, pointAt(-33.9F, 180.0F, 300, -32768)}};
    fixes[1].point.Tz = -40;
    fixes[2].point.speed = 255;
    const Written w = writeFit(fixes, details);
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written) << w.err;
    const fitreader::File file = fitreader::read(w.bytes);
    ASSERT_EQ(file.error, "");
    // The file_id, an event, one record for each point including the one without a fix, a second
    // event, then the lap, the session and the activity.
    EXPECT_EQ(globals(file), (std::vector<unsigned>{0, 21, 20, 20, 20, 21, 19, 18, 34}));

    const auto& id = file.messages[0].fields;
    EXPECT_EQ(id, (std::map<unsigned, std::uint64_t>{
                      {0, 4}, {1, 255}, {2, 1}, {3, 0x56021F3A}, {4, kJune14Fit}}));
    // The first event carries the first point's time; the last one, five seconds later, differs
    // only in field 1, 4 against 0.
    EXPECT_EQ(file.messages[1].fields,
              (std::map<unsigned, std::uint64_t>{{253, kJune14Fit}, {0, 0}, {1, 0}}));
    EXPECT_EQ(
        file.messages[2].fields,
        (std::map<unsigned, std::uint64_t>{
            {253, kJune14Fit}, {0, 626349397}, {1, 159868223}, {78, 4550}, {73, 15000}, {13, 21}}));
    // Without a fix: no position fields at all; the temperature a signed byte.
    EXPECT_EQ(file.messages[3].fields,
              (std::map<unsigned, std::uint64_t>{
                  {253, kJune14Fit + 1}, {78, 4550}, {73, 15000}, {13, 0xD8}}));
    // The temperature -40 is stored in one byte as 0xD8, which is 256 - 40.
    EXPECT_EQ(file.messages[3].sizes.at(13), 1U);
    // Longitude 180 as -180; an altitude below -500 m as the invalid value.
    EXPECT_EQ(file.messages[4].fields, (std::map<unsigned, std::uint64_t>{{253, kJune14Fit + 5},
                                                                          {0, 0xE7E4B16C},
                                                                          {1, 0x80000000},
                                                                          {78, 0xFFFFFFFF},
                                                                          {73, 70833},
                                                                          {13, 21}}));
    EXPECT_EQ(file.messages[5].fields,
              (std::map<unsigned, std::uint64_t>{{253, kJune14Fit + 5}, {0, 0}, {1, 4}}));

    // The lap runs from the first point's time (field 2) to the last's (253) and holds the start
    // and end positions in fields 3 to 6. Fields 7 and 8 both hold 5000, the five seconds in
    // milliseconds, and field 25 holds the sport's number, 20.
    const auto& lap = file.messages[6].fields;
    EXPECT_EQ(lap.at(253), kJune14Fit + 5);
    EXPECT_EQ(lap.at(2), kJune14Fit);
    EXPECT_EQ(lap.at(3), 626349397U);
    EXPECT_EQ(lap.at(4), 159868223U);
    EXPECT_EQ(lap.at(5), 0xE7E4B16CU);
    EXPECT_EQ(lap.at(6), 0x80000000U);
    EXPECT_EQ(lap.at(7), 5000U);
    EXPECT_EQ(lap.at(8), 5000U);
    EXPECT_EQ(lap.at(25), 20U);
    EXPECT_EQ((std::array{lap.at(0), lap.at(1)}), (std::array<std::uint64_t, 2>{9, 1}));

    // The session repeats the start time, the start latitude, the sport 20 and the 5000, and field
    // 26 counts one lap.
    const auto& session = file.messages[7].fields;
    EXPECT_EQ((std::array{session.at(0), session.at(1), session.at(2), session.at(3), session.at(5),
                          session.at(6), session.at(7), session.at(25), session.at(26)}),
              (std::array<std::uint64_t, 9>{8, 1, kJune14Fit, 626349397, 20, 0, 5000, 0, 1}));
    // The activity's field 5 equals its timestamp here because the trip was written in UTC.
    EXPECT_EQ(file.messages[8].fields, (std::map<unsigned, std::uint64_t>{{253, kJune14Fit + 5},
                                                                          {0, 5000},
                                                                          {1, 1},
                                                                          {2, 0},
                                                                          {3, 26},
                                                                          {4, 1},
                                                                          {5, kJune14Fit + 5}}));
}

TEST(FitWriter, SportsAndTheLocalTimestamp) {
    // The trip is written in local time under a daylight-saving zone, once for each sport.
    const testsupport::ScopedTimeZone zone(testsupport::kDaylightSavingZone);
    const struct {
        exports::Sport sport;
        std::uint64_t number;
    } cases[] = {
        {exports::Sport::Generic, 0}, {exports::Sport::Flying, 20}, {exports::Sport::Driving, 24}};
    for (const auto& c : cases) {
        exports::ExportDetails details;
        details.sport = c.sport;
        const Written w = writeFit({{kJune14, pointAt(52.5F, 13.4F)}}, details, false);
        const fitreader::File file = fitreader::read(w.bytes);
        ASSERT_EQ(file.error, "");
        // The sport lands in the lap's field 25 and the session's field 5 alike.
        EXPECT_EQ(only(file, 19).fields.at(25), c.number);
        EXPECT_EQ(only(file, 18).fields.at(5), c.number);
        // Central European summer time: two hours ahead of UTC.
        EXPECT_EQ(only(file, 34).fields.at(5), kJune14Fit + 7200);
        // Only field 5 moves by the zone's offset; the timestamp 253 stays in UTC, and with one
        // point it equals the start.
        EXPECT_EQ(only(file, 34).fields.at(253), kJune14Fit);
    }
}

TEST(FitWriter, TripWithoutAFixHasRecordsWithoutPositions) {
    // Two points, neither with a fix: both records are still written, with the events, lap,
    // session and activity around them.
    const Written w = writeFit(
        {{kJune14, writertest::unusablePoint()}, {kJune14 + 1, writertest::unusablePoint()}});
    ASSERT_EQ(w.outcome, exports::WriteOutcome::Written) << w.err;
    const fitreader::File file = fitreader::read(w.bytes);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(globals(file), (std::vector<unsigned>{0, 21, 20, 20, 21, 19, 18, 34}));
    // The record has no latitude field 0 at all, rather than a field holding an invalid value.
    EXPECT_EQ(file.messages[2].fields.count(0), 0U);
    const auto& lap = only(file, 19).fields;
    for (const unsigned field : {3U, 4U, 5U, 6U})
        EXPECT_EQ(lap.at(field), kNoPosition) << field;
    EXPECT_EQ(only(file, 18).fields.at(3), kNoPosition);
}

TEST(FitWriter, LongTripAndTheTripsThatGetNoFile) {
    const Written full =
        writeFit(writertest::straightTrip(kJune14, 32768, 40.0F, -3.7F, 0.00001F, 0.00002F));
    ASSERT_EQ(full.outcome, exports::WriteOutcome::Written);
    const fitreader::File file = fitreader::read(full.bytes);
    ASSERT_EQ(file.error, "");
    // One record for each point, plus the file_id, two events, the lap, the session and the
    // activity.
    EXPECT_EQ(file.messages.size(), 32768U + 6U);
    // Index 32769 is the last record, coming after the file_id at 0 and the first event at 1; its
    // timestamp is 32767 seconds after the start.
    EXPECT_EQ(file.messages[32769].fields.at(253), kJune14Fit + 32767);

    // An empty trip writes no bytes and reports on the error stream, naming the trip by its start
    // time.
    const Written empty = writeFit({});
    EXPECT_EQ(empty.outcome, exports::WriteOutcome::NothingToWrite);
    EXPECT_EQ(empty.bytes, "");
    EXPECT_EQ(empty.err,
              "kvtrips: trip 2025-06-14_06-10-00 has no point record: no FIT file written\n");
    // With readable set to false the outcome is RecordsChanged.
    const Written changed = writeFit({{kJune14, pointAt(52.5F, 13.4F)}}, {}, true, false);
    EXPECT_EQ(changed.outcome, exports::WriteOutcome::RecordsChanged);
}

TEST(FitWriter, CommandLineNamesTheFormatAndTheSport) {
    // Puts the program name first and builds an argv of pointers into the by-value copy of args,
    // which lives until the parse returns; the error text comes back through the reference.
    const auto parse = [](std::vector<std::string> args, std::string& error) {
        args.insert(args.begin(), "kvtrips");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        testsupport::Capture out;
        testsupport::Capture err;
        const trips::CommandLine line = trips::parseCommandLine(
            static_cast<int>(argv.size()), argv.data(), out.stream(), err.stream());
        error = err.text();
        return line;
    };
    std::string error;
    // Format and sport names are matched without regard to case, and -f takes a comma-separated
    // list that is kept in its given order.
    trips::CommandLine line = parse({"-f", "FIT,csv", "--sport", "Flying"}, error);
    ASSERT_TRUE(line.options.has_value()) << error;
    EXPECT_EQ(line.options->formats,
              (std::vector<exports::Format>{exports::Format::Fit, exports::Format::Csv}));
    EXPECT_EQ(line.options->sport, exports::Sport::Flying);
    EXPECT_STREQ(exports::formatName(exports::Format::Fit), "fit");
    line = parse({"-f", "fit"}, error);
    ASSERT_TRUE(line.options.has_value());
    // Without --sport the sport is Generic.
    EXPECT_EQ(line.options->sport, exports::Sport::Generic);
    EXPECT_EQ(parse({"--sport", "driving"}, error).options->sport, exports::Sport::Driving);
    // An unknown sport fails the parse with status 2, and the message names the accepted sports.
    line = parse({"--sport", "sailing"}, error);
    EXPECT_FALSE(line.options.has_value());
    EXPECT_EQ(line.status, 2);
    EXPECT_EQ(error, "kvtrips: --sport needs flying, driving or generic, not: sailing "
                     "(see kvtrips --help)\n");
}

} // namespace
