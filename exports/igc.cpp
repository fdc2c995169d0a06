// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one trip as an IGC flight recorder file: header, extension declarations, fixes, engine
// data.
#include "exports/igc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "records/figuresbuilder.h"
#include "records/time.h"

namespace exports {

namespace {

using records::copyText;

// Room for one B or K record; both stay far below the 99 characters a line may hold.
constexpr std::size_t kLineRoom = 64;
// Header values are cut to this length, so that no header line nears that limit either.
constexpr std::size_t kValueLimit = 60;

// `value` as exactly `width` decimal digits (it must fit).
char* digits(char* out, std::uint64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) {
        out[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// HHMMSS of the UTC time of `time`.
char* writeClock(char* out, std::uint32_t time) {
    const std::uint32_t second = time % 86400U;
    out = digits(out, second / 3600U, 2);
    out = digits(out, second / 60U % 60U, 2);
    return digits(out, second % 60U, 2);
}

// Degrees as whole degrees (`degreeDigits` wide) and thousandths of a minute, then the hemisphere.
char* writeAngle(char* out, float value, int degreeDigits, char positive, char negative) {
    const auto thousandths =
        static_cast<std::uint64_t>(std::llround(std::fabs(static_cast<double>(value)) * 60000.0));
    out = digits(out, thousandths / 60000U, degreeDigits);
    out = digits(out, thousandths % 60000U, 5);
    *out = value < 0 ? negative : positive;
    return out + 1;
}

// An altitude in the five characters of its field, -9999 to 99999 m.
char* writeAltitude(char* out, int metres) {
    const int clamped = std::clamp(metres, -9999, 99999);
    if (clamped >= 0) return digits(out, static_cast<std::uint64_t>(clamped), 5);
    *out = '-';
    return digits(out + 1, static_cast<std::uint64_t>(-clamped), 4);
}

// A header value in printable ASCII: each other character (a UTF-8 sequence counts as one) becomes
// '?', and the text is cut at kValueLimit.
std::string asciiValue(std::string_view text) {
    std::string value;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xC0) continue; // a UTF-8 continuation byte
        value.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
        if (value.size() == kValueLimit) break;
    }
    return value;
}

void putLine(records::TextBuffer& text, std::string_view start, std::string_view value = {}) {
    text.put(start);
    text.put(asciiValue(value));
    text.put("\r\n");
}

// "+2.00", "-3.50", "+10.75": the hours between the time that `clock` shows and UTC.
std::string zoneHours(std::uint32_t time, records::LocalClock& clock) {
    const std::int64_t offset = utcSeconds(clock.at(time)) - std::int64_t{time};
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char text[32];
    char* p = text;
    *p++ = offset < 0 ? '-' : '+';
    p = records::formatInt(p, minutes / 60);
    *p++ = '.';
    p = digits(p, static_cast<std::uint64_t>(minutes % 60 * 100 / 60), 2);
    return std::string(text, p);
}

void writeHeader(const TripExport& e, records::TextBuffer& text, std::uint32_t firstFix) {
    const ExportDetails& d = e.details;
    putLine(text, "AXKV", igcRecorderId(d.deviceId));
    const records::LocalTime date = records::toUtcTime(firstFix);
    char dte[32];
    char* p = copyText(dte, "HFDTEDATE:");
    p = digits(p, static_cast<std::uint64_t>(date.day), 2);
    p = digits(p, static_cast<std::uint64_t>(date.month), 2);
    p = digits(p, static_cast<std::uint64_t>(date.year % 100), 2);
    // The flight of the day: two digits, more only past 99 flights of one day.
    *p++ = ',';
    const unsigned flight = e.trip.flightOfDay;
    p = flight > 99 ? records::formatInt(p, std::int64_t{flight}) : digits(p, flight, 2);
    putLine(text, std::string_view(dte, static_cast<std::size_t>(p - dte)));
    putLine(text, "HFPLTPILOTINCHARGE:", d.pilot);
    putLine(text, "HFCM2CREW2:");
    putLine(text, "HFGTYGLIDERTYPE:", d.gliderType);
    putLine(text, "HFGIDGLIDERID:", d.gliderId);
    putLine(text, "HFDTMGPSDATUM:WGS84");
    if (!d.firmware.empty()) putLine(text, "HFRFWFIRMWAREVERSION:", d.firmware);
    if (!d.hardware.empty()) putLine(text, "HFRHWHARDWAREVERSION:", d.hardware);
    putLine(text, "HFFTYFRTYPE:Korvane,plus");
    putLine(text, "HFGPSRECEIVER:unknown");
    putLine(text, "HFPRSPRESSALTSENSOR:unknown");
    putLine(text, "HOSOFSOFTWARE:", d.program + " " KV_VERSION);
    // The logger states the datum of neither altitude.
    putLine(text, "HFALGALTGPS:NKN");
    putLine(text, "HFALPALTPRESSURE:NKN");
    putLine(text, "HFTZNTIMEZONE:", zoneHours(firstFix, e.clock));
    putLine(text, "I023638GSP3941ENL");
    putLine(text, "J030812RPM1316OAT1719FLE");
    putLine(text, "LXKVconverted by ",
            d.program + " " KV_VERSION " from a Korvane plus log; not signed");
}

void writeFix(records::TextBuffer& text, std::uint32_t time, const records::KVdata& position,
              const records::KVdata& point, bool valid) {
    char* p = text.reserve(kLineRoom);
    *p++ = 'B';
    p = writeClock(p, time);
    p = writeAngle(p, position.lat, 2, 'N', 'S');
    p = writeAngle(p, position.lon, 3, 'E', 'W');
    *p++ = valid ? 'A' : 'V';
    p = writeAltitude(p, point.Altitude);
    p = writeAltitude(p, valid ? point.AltitudeGPS : 0);
    p = digits(p, point.speed, 3);
    p = digits(p, static_cast<std::uint64_t>(igcEngineLevel(point.RPM)), 3);
    text.commit(copyText(p, "\r\n"));
}

void writeEngine(records::TextBuffer& text, std::uint32_t time, const records::KVdata& point) {
    char* p = text.reserve(kLineRoom);
    *p++ = 'K';
    p = writeClock(p, time);
    p = digits(p, point.RPM, 5);
    *p++ = point.Tz < 0 ? '-' : '+';
    p = digits(p, static_cast<std::uint64_t>(point.Tz < 0 ? -point.Tz : point.Tz), 3);
    p = digits(p, point.Fuel, 3);
    text.commit(copyText(p, "\r\n"));
}

} // namespace

std::string igcRecorderId(std::string_view deviceId) {
    std::string id;
    for (const char c : deviceId) {
        if (c >= '0' && c <= '9') id.push_back(c);
        if (c >= 'A' && c <= 'Z') id.push_back(c);
        if (c >= 'a' && c <= 'z') id.push_back(static_cast<char>(c - 'a' + 'A'));
    }
    return id.empty() ? "000000" : id;
}

WriteOutcome writeIgc(const TripExport& e, records::TextBuffer& text, std::FILE* err) {
    bool started = false;
    records::KVdata position; // the last usable position
    std::uint64_t nextEngine = 0;
    const bool read = e.points.forEach([&](std::uint32_t time, const records::KVdata& point) {
        const bool valid = records::usablePosition(point);
        if (!started) {
            // Fixes before the first usable position would have no position to repeat.
            if (!valid) return;
            writeHeader(e, text, time);
            started = true;
        }
        if (valid) position = point;
        writeFix(text, time, position, point, valid);
        if (time >= nextEngine) {
            writeEngine(text, time, point);
            nextEngine = std::uint64_t{time} + IGC_K_INTERVAL_S;
        }
    });
    if (!read) return WriteOutcome::RecordsChanged;
    if (!started) {
        std::fprintf(err, "%s: trip %s has no usable position: no IGC file written\n",
                     e.details.program.c_str(), e.trip.stem.c_str());
        return WriteOutcome::NothingToWrite;
    }
    return WriteOutcome::Written;
}

} // namespace exports
