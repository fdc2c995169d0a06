// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one trip as a FIT activity file: the messages of an activity in their order, on the
// encoder of FIT's bytes.
#include "exports/fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>

#include "exports/fit_encoder.h"
#include "records/figuresbuilder.h"
#include "records/time.h"

namespace exports {

namespace {

using fit::BaseType;
using fit::Field;
using fit::Layout;

// Short names for the FIT base types used in the field tables below.
constexpr BaseType kEnum = BaseType::Enum;
constexpr BaseType kU16 = BaseType::Uint16;
constexpr BaseType kU32 = BaseType::Uint32;
constexpr BaseType kS32 = BaseType::Sint32;

// The fields of each message, in the order their values are handed to the encoder.
constexpr Field kFileId[] = {{0, kEnum}, {1, kU16}, {2, kU16}, {3, BaseType::Uint32z}, {4, kU32}};
constexpr Field kEvent[] = {{253, kU32}, {0, kEnum}, {1, kEnum}};
// Record and RecordWithoutFix are both global message 20. The second omits the two sint32 position
// fields and does not fill them with invalid values, saving 8 bytes per point that has no usable
// position.
constexpr Field kRecord[] = {{253, kU32}, {0, kS32},  {1, kS32},
                             {78, kU32},  {73, kU32}, {13, BaseType::Sint8}};
constexpr Field kRecordWithoutFix[] = {{253, kU32}, {78, kU32}, {73, kU32}, {13, BaseType::Sint8}};
constexpr Field kLap[] = {{253, kU32}, {0, kEnum}, {1, kEnum}, {2, kU32}, {3, kS32}, {4, kS32},
                          {5, kS32},   {6, kS32},  {7, kU32},  {8, kU32}, {9, kU32}, {25, kEnum}};
constexpr Field kSession[] = {{253, kU32}, {0, kEnum}, {1, kEnum}, {2, kU32}, {3, kS32},
                              {4, kS32},   {5, kEnum}, {6, kEnum}, {7, kU32}, {8, kU32},
                              {9, kU32},   {25, kU16}, {26, kU16}};
constexpr Field kActivity[] = {{253, kU32}, {0, kU32},  {1, kU16}, {2, kEnum},
                               {3, kEnum},  {4, kEnum}, {5, kU32}};

// Local message types: each message has its own, all defined before the first data message.
enum Local : std::uint8_t { FileId, Event, Record, RecordWithoutFix, Lap, Session, Activity };
// Indexed by Local: layoutOf and writeStart take an entry's index as its local type, so this order
// must match the enum.
constexpr Layout kLayouts[] = {
    {0, kFileId}, {21, kEvent},   {20, kRecord},  {20, kRecordWithoutFix},
    {19, kLap},   {18, kSession}, {34, kActivity}};

const Layout& layoutOf(Local local) {
    return kLayouts[local];
}

constexpr std::uint32_t kActivityFile = 4;
constexpr std::uint32_t kDevelopment = 255; // manufacturer
constexpr std::uint32_t kProduct = 1;       // ours to number under "development"
constexpr std::uint32_t kTimer = 0, kStart = 0, kStop = 1, kStopAll = 4; // events and their types
constexpr std::uint32_t kLapEvent = 9, kSessionEvent = 8, kActivityEvent = 26;
// Written for both start and end positions when the trip has no usable position.
constexpr std::uint32_t kNoPosition = 0x7FFFFFFF;
// The largest value of a uint32 field that is not its invalid value.
constexpr std::uint32_t kLargestUint32 = 0xFFFFFFFE;

// Keeps the two's-complement bits: -1 gives 0xFFFFFFFF.
std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// A usable position's latitude and longitude in semicircles, or kNoPosition for none.
std::array<std::uint32_t, 2> semicircles(const records::KVdata* point) {
    if (point == nullptr) return {kNoPosition, kNoPosition};
    return {bits(fitSemicircles(point->lat)), bits(fitSemicircles(point->lon))};
}

// What the first reading of the points finds: their number, their times and the first and last
// usable positions.
struct Scan {
    std::uint64_t points = 0;
    std::uint64_t positions = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    records::KVdata start;
    records::KVdata end;

    void add(std::uint32_t time, const records::KVdata& point) {
        // `first` is taken from the first point only; `start` is the first usable position and
        // `end` the latest.
        if (points++ == 0) first = time;
        last = time;
        if (!records::usablePosition(point)) return;
        end = point;
        if (positions++ == 0) start = point;
    }

    std::array<std::uint32_t, 2> startPosition() const {
        return semicircles(positions != 0 ? &start : nullptr);
    }
    std::array<std::uint32_t, 2> endPosition() const {
        return semicircles(positions != 0 ? &end : nullptr);
    }

    // Bytes of all records of the file.
    std::uint64_t recordsSize() const {
        std::uint64_t size = 0;
        for (const Layout& layout : kLayouts)
            size += fit::definitionSize(layout);
        const auto once = {FileId, Event, Event, Lap, Session, Activity};
        for (const Local local : once)
            size += fit::dataSize(layoutOf(local));
        return size + positions * fit::dataSize(layoutOf(Record)) +
               (points - positions) * fit::dataSize(layoutOf(RecordWithoutFix));
    }

    // Elapsed (and timer) time in milliseconds.
    std::uint32_t elapsedMs() const {
        // Uses the times of the first and last points, so 3600 s gives 3600000. It is capped at
        // kLargestUint32, which is about 4294967 s.
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{last - first} * 1000U, kLargestUint32));
    }
};

void writeStart(fit::Encoder& out, const TripExport& e, const Scan& scan) {
    // Every layout is defined before the first data message, so that each local type is defined
    // once.
    for (std::uint8_t local = 0; local < std::size(kLayouts); ++local)
        out.define(local, kLayouts[local]);
    out.data(FileId, layoutOf(FileId),
             {kActivityFile, kDevelopment, kProduct, fitSerialNumber(e.details.deviceId),
              fitTime(scan.first)});
    out.data(Event, layoutOf(Event), {fitTime(scan.first), kTimer, kStart});
}

void writeRecord(fit::Encoder& out, std::uint32_t time, const records::KVdata& point) {
    const std::uint32_t temperature = bits(point.Tz);
    if (records::usablePosition(point)) {
        out.data(Record, layoutOf(Record),
                 {fitTime(time), bits(fitSemicircles(point.lat)), bits(fitSemicircles(point.lon)),
                  fitAltitude(point.Altitude), fitSpeed(point.speed), temperature});
    } else {
        out.data(RecordWithoutFix, layoutOf(RecordWithoutFix),
                 {fitTime(time), fitAltitude(point.Altitude), fitSpeed(point.speed), temperature});
    }
}

void writeEnd(fit::Encoder& out, const TripExport& e, const Scan& scan) {
    const std::uint32_t end = fitTime(scan.last);
    const std::uint32_t elapsed = scan.elapsedMs();
    // Rounded to centimetres: 12.345 m gives 1235. Results outside [0, kLargestUint32) become
    // kLargestUint32.
    const double centimetres = std::round(e.trip.figures.distance_m * 100.0);
    const std::uint32_t distance = centimetres >= 0 && centimetres < kLargestUint32
                                       ? static_cast<std::uint32_t>(centimetres)
                                       : kLargestUint32;
    const std::uint32_t sport = fitSport(e.details.sport);
    const auto [startLat, startLon] = scan.startPosition();
    const auto [endLat, endLon] = scan.endPosition();
    out.data(Event, layoutOf(Event), {end, kTimer, kStopAll});
    out.data(Lap, layoutOf(Lap),
             {end, kLapEvent, kStop, fitTime(scan.first), startLat, startLon, endLat, endLon,
              elapsed, elapsed, distance, sport});
    out.data(Session, layoutOf(Session),
             {end, kSessionEvent, kStop, fitTime(scan.first), startLat, startLon, sport, 0, elapsed,
              elapsed, distance, 0, 1});
    // The activity ends with the end time as the trip's clock shows it, clamped by fitTime like
    // every other time.
    const std::int64_t local = utcSeconds(e.clock.at(scan.last));
    out.data(Activity, layoutOf(Activity),
             {end, elapsed, 1, 0, kActivityEvent, kStop, fitTime(local)});
}

} // namespace

// Times before FIT_EPOCH_UNIX give 0, and times past the range give kLargestUint32.
std::uint32_t fitTime(std::int64_t unixSeconds) {
    const std::int64_t seconds = unixSeconds - std::int64_t{FIT_EPOCH_UNIX};
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, kLargestUint32));
}

std::int32_t fitSemicircles(float degrees) {
    // +180 would scale to 2^31, which is past sint32, so it is written as -180, the same meridian.
    // 90 degrees gives 1073741824.
    const double value = degrees == 180.0F ? -180.0 : static_cast<double>(degrees);
    // Half away from zero, as std::round, without its library call on every point.
    const double scaled = value * 2147483648.0 / 180.0;
    const double rounded = std::trunc(scaled + (scaled < 0 ? -0.5 : 0.5));
    // The top is 2147483646, so a real position never equals kNoPosition.
    return static_cast<std::int32_t>(std::clamp(rounded, -2147483648.0, 2147483646.0));
}

std::uint32_t fitSpeed(std::uint8_t kmh) {
    // km/h to mm/s, rounded: 18 is half of 36. 100 km/h gives (1000000 + 18) / 36 = 27778.
    return (std::uint32_t{kmh} * 10000U + 18U) / 36U;
}

std::uint32_t fitAltitude(int metres) {
    // Offset by 500 m and scaled by 5, so 100 m gives 3000. Anything below -500 m gives
    // 0xFFFFFFFF.
    return metres < -500 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(metres + 500) * 5U;
}

std::uint8_t fitSport(Sport sport) {
    switch (sport) {
    case Sport::Flying:
        return 20;
    case Sport::Driving:
        return 24;
    case Sport::Generic:
        return 0;
    }
    // A Sport value outside the cases gives 0, the same as Generic.
    return 0;
}

std::uint32_t fitSerialNumber(std::string_view deviceId) {
    std::uint32_t serial = 0;
    // Reads hex digits only and skips every other character, folding A-F to lowercase. Past 8
    // digits, the shifts drop the oldest: "AB-12" gives 0xAB12.
    for (const char c : deviceId) {
        const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower >= '0' && lower <= '9')
            serial = serial << 4 | static_cast<std::uint32_t>(lower - '0');
        else if (lower >= 'a' && lower <= 'f')
            serial = serial << 4 | static_cast<std::uint32_t>(lower - 'a' + 10);
    }
    return serial;
}

WriteOutcome writeFit(const TripExport& e, records::TextBuffer& text, std::FILE* err) {
    Scan scan;
    // The first pass sizes the file, because the header carries the size of the records before any
    // of them is written.
    if (!e.points.forEach(
            [&scan](std::uint32_t time, const records::KVdata& point) { scan.add(time, point); }))
        return WriteOutcome::RecordsChanged;
    const std::uint64_t size = scan.recordsSize();
    // Nothing is written when the trip has no point records or when its records would not fit the
    // header's 32-bit size.
    if (scan.points == 0 || size > std::numeric_limits<std::uint32_t>::max()) {
        std::fprintf(err, "%s: trip %s %s: no FIT file written\n", e.details.program.c_str(),
                     e.trip.stem.c_str(),
                     scan.points == 0 ? "has no point record" : "is too long for one FIT file");
        return WriteOutcome::NothingToWrite;
    }
    fit::Encoder out(text);
    out.header(static_cast<std::uint32_t>(size));
    writeStart(out, e, scan);
    Scan again;
    const bool read = e.points.forEach([&](std::uint32_t time, const records::KVdata& point) {
        again.add(time, point);
        writeRecord(out, time, point);
    });
    // A second reading with other counts would contradict the header's size and the summary's
    // positions, so it is treated as changed records.
    if (!read || again.points != scan.points || again.positions != scan.positions)
        return WriteOutcome::RecordsChanged;
    writeEnd(out, e, scan);
    out.finish();
    // A byte count other than the size in the header means the records differed between the two
    // readings.
    return out.written() == size ? WriteOutcome::Written : WriteOutcome::RecordsChanged;
}

} // namespace exports
