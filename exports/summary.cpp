// SPDX-License-Identifier: GPL-2.0-or-later
// The summary table and the JSON summary of all trips.
#include "exports/summary.h"

#include <cinttypes>
#include <string>

#include "exports/jsontext.h"
#include "records/time.h"

namespace exports {

namespace {

// "1:02:03" for a number of seconds.
std::string clockText(std::int64_t seconds) {
    // Hours are not padded and do not wrap at 24. For example, 3723 gives "1:02:03" and 90000
    // gives "25:00:00".
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                  seconds % 3600 / 60, seconds % 60);
    return text;
}

void printTrip(std::FILE* out, const records::Trip& trip, records::LocalClock& clock) {
    const records::TripFigures& f = trip.figures;
    std::string start = records::isoTime(f.start_epoch, clock);
    // Puts a space in place of the separator that follows the ten-character date of the ISO time,
    // which makes the column easier to read.
    start[10] = ' ';
    // The field widths match the header line printed by printTable. Distance is turned from metres
    // into kilometres with two decimals, and the speeds, climb and descent are rounded.
    std::fprintf(out, "%4u  %-25s %9s %9.2f %9s %7.0f %7.1f %6d %6d %6.0f %6.0f %8" PRIu64 "\n",
                 trip.number, start.c_str(), clockText(f.duration_s).c_str(), f.distance_m / 1000.0,
                 clockText(f.moving_time_s).c_str(), f.max_speed_kmh, f.avg_speed_kmh,
                 f.min_altitude_m, f.max_altitude_m, f.climb_m, f.descent_m, f.points);
    // The arrow line of written files appears only for trips that have files.
    if (trip.files.empty()) return;
    std::fputs("      ->", out);
    for (const auto& file : trip.files)
        std::fprintf(out, " %s", file.second.c_str());
    std::fputs("\n", out);
}

} // namespace

void printTable(std::FILE* out, const std::vector<records::InputFile>& inputs,
                const std::vector<records::Trip>& trips, records::LocalClock& clock) {
    for (const records::InputFile& input : inputs) {
        // Unreadable inputs are left out of the table. Their errors appear only in the JSON.
        if (!input.readable) continue;
        std::fprintf(out, "%s: %" PRIu64 " bytes, %" PRIu64 " records, %" PRIu64 " point records\n",
                     input.path.c_str(), input.bytes, input.records, input.point_records);
    }
    // Input lines are printed even when there are no trips. Only the trip table is replaced by the
    // message.
    if (trips.empty()) {
        std::fputs("No trip found.\n", out);
        return;
    }
    std::fprintf(out, "\n%4s  %-25s %9s %9s %9s %7s %7s %6s %6s %6s %6s %8s\n", "#", "start",
                 "duration", "km", "moving", "max kmh", "avg kmh", "min m", "max m", "climb",
                 "desc.", "points");
    for (const records::Trip& trip : trips)
        printTrip(out, trip, clock);
}

bool printJson(std::FILE* out, const std::vector<records::InputFile>& inputs,
               const std::vector<records::Trip>& trips, records::LocalClock& clock,
               const std::optional<std::string>& report) {
    // A 64 KiB buffer is attached to `out`, so the JSON reaches the stream in large blocks.
    std::vector<char> storage(64 * 1024);
    records::TextBuffer text(storage);
    text.attach(out);
    {
        JsonStream stream(text);
        JsonWriter json(stream);
        json.StartObject();
        json.Key("version");
        json.Int(1);
        json.Key("inputs");
        json.StartArray();
        for (const records::InputFile& input : inputs) {
            json.StartObject();
            json.Key("path");
            const std::string path = validUtf8(input.path);
            json.String(path.data(), static_cast<rapidjson::SizeType>(path.size()));
            json.Key("bytes");
            json.Uint64(input.bytes);
            json.Key("records");
            json.Uint64(input.records);
            json.Key("point_records");
            json.Uint64(input.point_records);
            // The counts are still written for an unreadable input, and its error message is added
            // as well.
            if (!input.readable) {
                json.Key("error");
                const std::string error = validUtf8(input.error);
                json.String(error.data(), static_cast<rapidjson::SizeType>(error.size()));
            }
            json.EndObject();
        }
        json.EndArray();
        json.Key("trips");
        json.StartArray();
        for (const records::Trip& trip : trips) {
            json.StartObject();
            // The summary lists the written files, unlike the GeoJSON properties.
            writeTripMembers(json, trip, clock, true);
            json.EndObject();
        }
        json.EndArray();
        json.Key("report");
        if (report) {
            const std::string path = validUtf8(*report);
            json.String(path.data(), static_cast<rapidjson::SizeType>(path.size()));
        } else {
            json.Null();
        }
        json.EndObject();
    }
    text.put("\n");
    text.flush();
    // Success requires both the buffer's writes and the flush of the stream itself to succeed.
    return text.ok() && std::fflush(out) == 0;
}

} // namespace exports
