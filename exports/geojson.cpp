// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one trip as GeoJSON with RapidJSON's writer: positions in one pass, times in a second.
#include "exports/geojson.h"

#include <charconv>

#include "exports/jsontext.h"
#include "records/figuresbuilder.h"
#include "records/record.h"
#include "records/text.h"
#include "records/time.h"

namespace exports {

namespace {

// Every usable point record of the trip in turn, read again from the stream. Returns false when
// the records could not all be read again.
template <typename Visit> bool forEachPosition(TripPoints& points, Visit visit) {
    return visitPoints(points, [&visit](std::uint32_t time, const records::KVdata& point) {
        if (records::usablePosition(point)) visit(time, point);
    });
}

// [lon, lat, altitude], handed to the writer as one array of numbers formatted here (floats as
// the shortest text that reads back as the same float): a tenth of the writer's calls.
void writePosition(JsonWriter& json, const records::KVdata& point) {
    char text[3 * records::NUMBER_TEXT_SIZE];
    char* p = text;
    *p++ = '[';
    p = records::formatShortest(p, point.lon);
    *p++ = ',';
    p = records::formatShortest(p, point.lat);
    *p++ = ',';
    p = records::formatInt(p, point.Altitude);
    *p++ = ']';
    json.RawValue(text, static_cast<std::size_t>(p - text), rapidjson::kArrayType);
}

// Returns false when the records could not all be read again.
bool writeGeometry(JsonWriter& json, const TripExport& e) {
    const std::uint64_t positions = e.trip.figures.positions;
    json.Key("geometry");
    if (positions == 0) {
        json.Null();
        return true;
    }
    json.StartObject();
    json.Key("type");
    json.String(positions == 1 ? "Point" : "LineString");
    json.Key("coordinates");
    const auto position = [&json](std::uint32_t, const records::KVdata& point) {
        writePosition(json, point);
    };
    bool complete = true;
    if (positions == 1) {
        complete = forEachPosition(e.points, position);
    } else {
        json.StartArray();
        complete = forEachPosition(e.points, position);
        json.EndArray();
    }
    json.EndObject();
    return complete;
}

} // namespace

WriteOutcome writeGeoJson(const TripExport& e, records::TextBuffer& text, std::FILE*) {
    bool complete = true;
    {
        JsonStream stream(text);
        JsonWriter json(stream);
        json.StartObject();
        json.Key("type");
        json.String("FeatureCollection");
        json.Key("features");
        json.StartArray();
        json.StartObject();
        json.Key("type");
        json.String("Feature");
        complete = writeGeometry(json, e);
        json.Key("properties");
        json.StartObject();
        writeTripMembers(json, e.trip, e.clock, false);
        json.Key("times");
        json.StartArray();
        records::LocalClock utc(true);
        const auto writeTime = [&json, &utc](std::uint32_t time, const records::KVdata&) {
            // Digits, '-', ':', 'T' and 'Z' only: nothing to escape.
            char iso[32];
            iso[0] = '"';
            char* end = isoUtc(iso + 1, time, utc);
            *end++ = '"';
            json.RawValue(iso, static_cast<std::size_t>(end - iso), rapidjson::kStringType);
        };
        complete = forEachPosition(e.points, writeTime) && complete;
        json.EndArray();
        json.EndObject();
        json.EndObject();
        json.EndArray();
        json.EndObject();
    }
    if (!complete) return WriteOutcome::RecordsChanged;
    text.put("\n");
    return WriteOutcome::Written;
}

} // namespace exports
