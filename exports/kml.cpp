// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one trip as a KML 2.2 document with a timed track that Google Earth's time slider plays.
#include "exports/kml.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "records/figuresbuilder.h"
#include "records/time.h"

namespace exports {

namespace {

using records::copyText;
using records::formatInt;

// One of the logger's values carried along the track.
struct TrackValue {
    // The same name labels the Schema's SimpleArrayField and the track's SimpleArrayData, which
    // ties each value list to its field.
    std::string_view name;
    std::string_view type;
    std::string_view title; // what Google Earth shows beside the value
    // Widens a field of the point to int64 so that one formatInt call serves every value.
    std::int64_t (*read)(const records::KVdata& point);
};

// The order of this table sets both the order of the Schema's fields and the order of the arrays
// in the track.
constexpr TrackValue kValues[] = {
    {"speed", "int", "Speed (km/h)",
     [](const records::KVdata& p) -> std::int64_t { return p.speed; }},
    {"course", "int", "Course (deg)",
     [](const records::KVdata& p) -> std::int64_t { return p.Course; }},
    {"rpm", "int", "RPM", [](const records::KVdata& p) -> std::int64_t { return p.RPM; }},
    {"t1", "int", "T1 (C)", [](const records::KVdata& p) -> std::int64_t { return p.T1; }},
    {"t2", "int", "T2 (C)", [](const records::KVdata& p) -> std::int64_t { return p.T2; }},
    {"tout", "int", "Outside temperature (C)",
     [](const records::KVdata& p) -> std::int64_t { return p.Tz; }},
    {"fuel", "int", "Fuel (%)", [](const records::KVdata& p) -> std::int64_t { return p.Fuel; }},
    {"vario", "int", "Vario (m/s)",
     [](const records::KVdata& p) -> std::int64_t { return p.Vario; }},
    {"altitude", "int", "Altitude (m)",
     [](const records::KVdata& p) -> std::int64_t { return p.Altitude; }},
};

// The head ends inside <name>, so the trip's title is written straight after it.
constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<kml xmlns=\"http://www.opengis.net/kml/2.2\""
                                   " xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
                                   "<Document>\n<name>";

// Room for one line of a track part with the widest numbers.
constexpr std::size_t kLineRoom = 160;

// The shortest decimal text that reads back as `value`, never with an exponent.
char* writeDegrees(char* out, float value) {
    return records::formatShortestFixed(out, value);
}

// "lon,lat,alt" (`separator` ',') for coordinates, "lon lat alt" (' ') for gx:coord.
char* writePosition(char* out, const records::KVdata& point, char separator) {
    // KML puts longitude before latitude. The altitude written is AltitudeGPS, while the
    // barometric Altitude travels only as a track value.
    out = writeDegrees(out, point.lon);
    *out++ = separator;
    out = writeDegrees(out, point.lat);
    *out++ = separator;
    return formatInt(out, point.AltitudeGPS);
}

// The Schema's id is what the SchemaData's schemaUrl "#kvtrips" refers back to in writeKml.
void writeSchema(records::TextBuffer& text) {
    text.put("<Schema id=\"");
    text.put(KVTRIPS_KML_SCHEMA);
    text.put("\" name=\"");
    text.put(KVTRIPS_KML_SCHEMA);
    text.put("\">\n");
    for (const TrackValue& value : kValues) {
        text.put(" <gx:SimpleArrayField name=\"");
        text.put(value.name);
        text.put("\" type=\"");
        text.put(value.type);
        text.put("\"><displayName>");
        text.put(value.title);
        text.put("</displayName></gx:SimpleArrayField>\n");
    }
    text.put("</Schema>\n<Style id=\"track\"><LineStyle><color>ff0000ff</color><width>3</width>"
             "</LineStyle></Style>\n");
}

// Holds the time and point of the first and last usable positions. Both stay empty when the trip
// has none, and then no Start or End placemark is written.
struct Ends {
    std::optional<std::pair<std::uint32_t, records::KVdata>> first;
    std::optional<std::pair<std::uint32_t, records::KVdata>> last;
};

// Writes a `when` per usable position and notes the first and last of them.
bool writeWhens(const TripExport& e, records::TextBuffer& text, Ends& ends) {
    // The when values are written in UTC through isoUtc, separately from the trip's own clock used
    // for the names.
    records::LocalClock utc(true);
    return visitPoints(e.points, [&](std::uint32_t time, const records::KVdata& point) {
        // Every pass skips the same points, so the list of whens, the list of coords and each
        // value list all have the same length. gx:Track pairs the n-th entry of each.
        if (!records::usablePosition(point)) return;
        if (!ends.first) ends.first.emplace(time, point);
        // This is overwritten on each usable point, so it ends as the last one.
        ends.last.emplace(time, point);
        // kLineRoom is reserved, but only up to the end of what was written is committed.
        char* p = copyText(text.reserve(kLineRoom), "<when>");
        p = isoUtc(p, time, utc);
        text.commit(copyText(p, "</when>\n"));
    });
}

bool writeCoords(const TripExport& e, records::TextBuffer& text) {
    return visitPoints(e.points, [&](std::uint32_t, const records::KVdata& point) {
        if (!records::usablePosition(point)) return;
        char* p = copyText(text.reserve(kLineRoom), "<gx:coord>");
        p = writePosition(p, point, ' ');
        text.commit(copyText(p, "</gx:coord>\n"));
    });
}

bool writeArray(const TripExport& e, records::TextBuffer& text, const TrackValue& value) {
    text.put("<gx:SimpleArrayData name=\"");
    text.put(value.name);
    text.put("\">\n");
    // The closing tag is written even when the reading fails. The result is returned after it.
    const bool read = visitPoints(e.points, [&](std::uint32_t, const records::KVdata& point) {
        if (!records::usablePosition(point)) return;
        char* p = copyText(text.reserve(kLineRoom), "<gx:value>");
        p = formatInt(p, value.read(point));
        text.commit(copyText(p, "</gx:value>\n"));
    });
    text.put("</gx:SimpleArrayData>\n");
    return read;
}

void writeEnd(records::TextBuffer& text, std::string_view name, std::uint32_t time,
              const records::KVdata& point) {
    records::LocalClock utc(true);
    // Twice the room, because this line holds a name, a timestamp and a position.
    char* p = copyText(text.reserve(2 * kLineRoom), "<Placemark><name>");
    p = copyText(p, name);
    p = copyText(p, "</name><TimeStamp><when>");
    p = isoUtc(p, time, utc);
    p = copyText(p, "</when></TimeStamp><Point><altitudeMode>absolute</altitudeMode>"
                    "<coordinates>");
    p = writePosition(p, point, ',');
    text.commit(copyText(p, "</coordinates></Point></Placemark>\n"));
}

} // namespace

WriteOutcome writeKml(const TripExport& e, records::TextBuffer& text, std::FILE*) {
    // The start is formatted once, with the export's clock, and used in both the document name and
    // the track name.
    const std::string start = isoTime(e.trip.figures.start_epoch, e.clock);
    text.put(kHead);
    text.put("Trip ");
    text.put(start);
    text.put("</name>\n");
    writeSchema(text);
    text.put("<Placemark><name>Track ");
    text.put(start);
    text.put(
        "</name><styleUrl>#track</styleUrl>\n<gx:Track><altitudeMode>absolute</altitudeMode>\n");
    Ends ends;
    // The && stops at the first pass that fails: coords are not read after a failed when pass, and
    // the loop below skips every later array.
    bool read = writeWhens(e, text, ends) && writeCoords(e, text);
    text.put("<ExtendedData><SchemaData schemaUrl=\"#");
    text.put(KVTRIPS_KML_SCHEMA);
    text.put("\">\n");
    for (const TrackValue& value : kValues)
        read = read && writeArray(e, text, value);
    text.put("</SchemaData></ExtendedData>\n</gx:Track></Placemark>\n");
    // On failure this returns before the Start and End placemarks and before the closing Document
    // and kml tags.
    if (!read) return WriteOutcome::RecordsChanged;
    if (ends.first) writeEnd(text, "Start", ends.first->first, ends.first->second);
    if (ends.last) writeEnd(text, "End", ends.last->first, ends.last->second);
    text.put("</Document>\n</kml>\n");
    return WriteOutcome::Written;
}

} // namespace exports
