// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one trip as a GPX 1.1 document, point by point, as its records stream in.
#include "exports/gpx.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "records/figuresbuilder.h"
#include "records/record.h"
#include "records/time.h"

namespace exports {

namespace {

using records::copyText;
using records::formatInt;

// The gpx start tag is written in pieces: kHeadStart, the program name, and kHeadNamespaces, which
// closes creator with KV_VERSION and opens xmlns:kv. Then come KVTRIPS_GPX_NAMESPACE and kHeadEnd,
// which closes xmlns:kv and the tag.
constexpr std::string_view kHeadStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<gpx version=\"1.1\" creator=\"";
// The program that writes the file and its version, then:
constexpr std::string_view kHeadNamespaces =
    " " KV_VERSION "\"\n"
    " xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    " xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"\n"
    " xmlns:kv=\"";
constexpr std::string_view kHeadEnd =
    "\"\n xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
    "http://www.topografix.com/GPX/1/1/gpx.xsd "
    "http://www.garmin.com/xmlschemas/TrackPointExtension/v2 "
    "https://www8.garmin.com/xmlschemas/TrackPointExtensionv2.xsd\">\n";

// The shortest decimal text that reads back as `value`, never with an exponent. A longitude of
// exactly 180 is written as -180, the same meridian, since GPX allows [-180, 180).
char* writeDegrees(char* out, float value) {
    return records::formatShortestFixed(out, value);
}

char* writeLon(char* out, float lon) {
    // Only exactly 180.0F is mapped. Any other value, including -180, is written as given.
    return writeDegrees(out, lon == 180.0F ? -180.0F : lon);
}

// The metadata is written into one 512-byte reservation and committed once. Bounds appear only
// when the trip has a position. The stored min/max are cast to float so they print as the shortest
// float text. The metadata time is UTC, while the track name uses the trip's own clock.
void writeMetadata(records::TextBuffer& text, const TripExport& e) {
    const records::TripFigures& f = e.trip.figures;
    // copyText and the writers each return the end of what they wrote. commit() takes the final
    // pointer, so only the bytes actually written count.
    char* p = copyText(text.reserve(512), "<metadata><time>");
    records::LocalClock utc(true);
    p = isoUtc(p, f.start_epoch, utc);
    p = copyText(p, "</time>");
    if (f.positions != 0) {
        p = copyText(p, "<bounds minlat=\"");
        p = writeDegrees(p, static_cast<float>(f.min_lat));
        p = copyText(p, "\" minlon=\"");
        p = writeLon(p, static_cast<float>(f.min_lon));
        p = copyText(p, "\" maxlat=\"");
        p = writeDegrees(p, static_cast<float>(f.max_lat));
        p = copyText(p, "\" maxlon=\"");
        p = writeLon(p, static_cast<float>(f.max_lon));
        p = copyText(p, "\"/>");
    }
    text.commit(copyText(p, "</metadata>\n"));
    text.put("<trk><name>");
    text.put(isoTime(f.start_epoch, e.clock));
    text.put("</name><trkseg>\n");
}

// The speed in km/h as m/s to the millimetre per second. The logger's speeds are whole km/h below
// 256: their texts are made once, not once per point.
char* writeSpeed(char* out, std::uint8_t kmh) {
    // Each slot holds k/3.6 in fixed notation with three decimals. For example, 36 gives "10.000"
    // and 100 gives 27.7777..., written "27.778". The widest, 255, gives "70.833", which is six
    // characters and fits the eight-byte slot.
    struct Texts {
        std::array<std::array<char, 8>, 256> text{};
        std::array<std::uint8_t, 256> size{};
        Texts() {
            for (std::size_t k = 0; k < text.size(); ++k) {
                char* const first = text[k].data();
                const double metresPerSecond = static_cast<double>(k) / 3.6;
                const auto end = std::to_chars(first, first + text[k].size(), metresPerSecond,
                                               std::chars_format::fixed, 3);
                size[k] = static_cast<std::uint8_t>(end.ptr - first);
            }
        }
    };
    // The function-local static is built once, on the first call, and reused for every later
    // point.
    static const Texts texts;
    // All eight bytes of the slot are copied, but `out` advances only by the text's length. The
    // extra bytes fall inside the reserved room, and the next copyText overwrites them.
    std::memcpy(out, texts.text[kmh].data(), texts.text[kmh].size());
    return out + texts.size[kmh];
}

// Room for one track point with the widest numbers.
constexpr std::size_t kPointRoom = 640;

// Each point reserves kPointRoom and commits once. The caller passes one UTC LocalClock, so the
// same clock serves every point of the trip.
void writePoint(records::TextBuffer& text, std::uint32_t time, const records::KVdata& point,
                records::LocalClock& utc) {
    char* p = copyText(text.reserve(kPointRoom), "<trkpt lat=\"");
    p = writeDegrees(p, point.lat);
    p = copyText(p, "\" lon=\"");
    p = writeLon(p, point.lon);
    p = copyText(p, "\"><ele>");
    p = formatInt(p, point.Altitude);
    p = copyText(p, "</ele><time>");
    p = isoUtc(p, time, utc);
    p = copyText(p, "</time><extensions><gpxtpx:TrackPointExtension><gpxtpx:atemp>");
    p = formatInt(p, point.Tz);
    p = copyText(p, "</gpxtpx:atemp><gpxtpx:speed>");
    p = writeSpeed(p, point.speed);
    p = copyText(p, "</gpxtpx:speed>");
    // Course is written only when it is below 360, as whole degrees.
    if (point.Course < 360) {
        p = copyText(p, "<gpxtpx:course>");
        p = formatInt(p, point.Course);
        p = copyText(p, "</gpxtpx:course>");
    }
    p = copyText(p, "</gpxtpx:TrackPointExtension><kv:logger rpm=\"");
    p = formatInt(p, point.RPM);
    p = copyText(p, "\" t1=\"");
    p = formatInt(p, point.T1);
    p = copyText(p, "\" t2=\"");
    p = formatInt(p, point.T2);
    p = copyText(p, "\" fuel=\"");
    p = formatInt(p, point.Fuel);
    p = copyText(p, "\" vario=\"");
    p = formatInt(p, point.Vario);
    p = copyText(p, "\" gpsele=\"");
    p = formatInt(p, point.AltitudeGPS);
    text.commit(copyText(p, "\"/></extensions></trkpt>\n"));
}

} // namespace

// The head and metadata are written first. visitPoints then streams the records, and only points
// with a usable position become trkpt elements.
WriteOutcome writeGpx(const TripExport& e, records::TextBuffer& text, std::FILE*) {
    text.put(kHeadStart);
    text.put(e.details.program);
    text.put(kHeadNamespaces);
    text.put(KVTRIPS_GPX_NAMESPACE);
    text.put(kHeadEnd);
    writeMetadata(text, e);
    records::LocalClock utc(true);
    const bool complete =
        visitPoints(e.points, [&](std::uint32_t time, const records::KVdata& point) {
            if (records::usablePosition(point)) writePoint(text, time, point, utc);
        });
    // When the records could not be read again as before, the closing tags are not written and the
    // caller gets RecordsChanged.
    if (!complete) return WriteOutcome::RecordsChanged;
    text.put("</trkseg></trk>\n</gpx>\n");
    return WriteOutcome::Written;
}

} // namespace exports
