// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: kvtrips' record stream, trip split, exports and report of arbitrary files.
// The input is written as one file and, split at its middle, as two overlapping downloads; the
// checks are those every trip must meet whatever the bytes, and every file written must be
// well-formed for its readers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <rapidjson/document.h>

#include "exports/exports.h"
#include "exports/html_sink.h"
#include "records/record.h"
#include "records/source.h"
#include "records/split.h"
#include "records/stream.h"
#include "tests/trips_fit_reader.h"

namespace {

namespace fs = std::filesystem;

// A clock near the end of 32-bit time: every record time from 2021 on is a point record.
constexpr std::uint32_t kTimeLimit = 0xFFFFFFFFU;

// A /dev/null stream that receives writeExports' error output.
std::FILE* errSink = nullptr;

// Aborting makes libFuzzer keep the input as a crash, with the failed check printed first.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "trips check failed: %s\n", what);
    std::abort();
}

// An empty input still produces an existing, empty file; the write is skipped only when there are
// no bytes.
void writeFile(const char* path, const std::uint8_t* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    check(file != nullptr, "input written");
    if (size != 0) std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

// Checks the invariants every trip must meet, whatever the input bytes.
void checkTrip(const records::Trip& trip, const records::RecordStream& stream) {
    const records::TripFigures& f = trip.figures;
    // The trip's position is the one at its first record's time.
    check(trip.position.time == f.start_epoch, "a position at its first record");
    for (const std::size_t source : trip.sources)
        check(source < stream.inputCount(), "sources are inputs");
    // A trip has at least one point, and only points can carry positions.
    check(f.points >= 1 && f.positions <= f.points, "points");
    check(f.start_epoch <= f.end_epoch && f.duration_s >= 0, "times go forward in a trip");
    check(f.moving_time_s >= 0 && f.moving_time_s <= f.duration_s, "moving time");
    check(std::isfinite(f.distance_m) && f.distance_m >= 0, "distance");
    check(std::isfinite(f.avg_speed_kmh) && f.avg_speed_kmh >= 0, "average speed");
    check(f.min_altitude_m <= f.max_altitude_m && f.climb_m >= 0 && f.descent_m >= 0, "heights");
    check(!trip.sources.empty() && trip.number >= 1, "sources and number");
}

// Reads the file whole, in binary; a file that cannot be opened yields an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Elements nest and close in order; declarations and comments are passed over; no stray '<' or
// '&' outside an entity stands in the text.
bool wellFormedXml(const std::string& text) {
    // Element names still open, innermost last.
    std::vector<std::string> open;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        const std::size_t end = text.find('>', i);
        if (end == std::string::npos) return false;
        // The text between the angle brackets: "<trkpt lat=\"1\">" gives "trkpt lat=\"1\"".
        const std::string tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.starts_with("?") || tag.starts_with("!--")) continue;
        // A closing tag must name the innermost open element; a mismatch, or a closing tag with
        // nothing open, fails.
        if (tag.starts_with("/")) {
            if (open.empty() || open.back() != tag.substr(1)) return false;
            open.pop_back();
        } else if (!tag.ends_with("/")) {
            // A self-closing tag opens nothing. The element name is the text up to the first
            // whitespace, so "trkpt lat=\"1\"" pushes "trkpt".
            open.push_back(tag.substr(0, tag.find_first_of(" \t\r\n")));
        }
    }
    // Each '&' needs a ';' at most 8 characters on: "&amp;" passes, while a bare '&' with no ';'
    // soon after fails.
    for (std::size_t amp = text.find('&'); amp != std::string::npos;
         amp = text.find('&', amp + 1)) {
        const std::size_t semi = text.find(';', amp);
        if (semi == std::string::npos || semi - amp > 8) return false;
    }
    // Every element must be closed, and an empty file fails.
    return open.empty() && !text.empty();
}

// ASCII lines, each ending in CR LF, none longer than an IGC reader takes.
bool wellFormedIgc(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // Text after the last CR LF, or a line of more than 99 characters, fails.
        if (end == std::string::npos || end - start > 99) return false;
        for (std::size_t i = start; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Only printable ASCII is allowed; a tab or any byte above 0x7E fails.
            if (c < 0x20 || c > 0x7E) return false;
        }
        start = end + 2;
    }
    // The file must start with the AXKV record, so an empty file fails.
    return text.starts_with("AXKV");
}

// Every file in the folder is checked for a leftover .tmp name. Its content is then checked by
// extension; CSV and other files get only the name check.
void checkFiles(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string text = contents(entry.path());
        check(!name.ends_with(".tmp"), "no temporary left");
        if (name.ends_with(".gpx") || name.ends_with(".kml")) {
            check(wellFormedXml(text), "GPX and KML well-formed");
        } else if (name.ends_with(".geojson")) {
            rapidjson::Document json;
            json.Parse(text.data(), text.size());
            check(!json.HasParseError() && json.IsObject(), "GeoJSON parses");
        } else if (name.ends_with(".igc")) {
            check(wellFormedIgc(text), "IGC lines");
        } else if (name.ends_with(".fit")) {
            const fitreader::File fit = fitreader::read(text);
            check(fit.error.empty() && !fit.messages.empty() && fit.messages.front().global == 0 &&
                      fit.messages.back().global == 34,
                  "FIT sizes and CRCs, file_id first, activity last");
        } else if (name == "index.html") {
            // Checking both ends catches a report that was cut off while being written.
            check(text.starts_with("<!DOCTYPE html>") && text.ends_with("</html>\n"),
                  "the report is whole");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // A scratch folder per process ID, so parallel fuzzing jobs never share files; every relative
    // path below resolves inside it.
    const fs::path dir = fs::temp_directory_path() / ("trips-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    // A fixed zone with summer time makes local times the same on every machine.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    errSink = std::fopen("/dev/null", "wb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // Two downloads that overlap by a quarter of the input, cut anywhere, not only at records.
    const std::size_t half = size / 2;
    // For 10 bytes, half is 5 and quarter is 2: head.dat gets bytes 0 to 6 and tail.dat bytes 3 to
    // 9. Since half is never below quarter, the tail's start never falls before the input.
    const std::size_t quarter = size / 4;
    writeFile("whole.dat", bytes, size);
    writeFile("head.dat", bytes, half + quarter);
    writeFile("tail.dat", bytes + half - quarter, size - half + quarter);

    records::RecordStream stream(kTimeLimit, 4096);
    std::vector<records::InputFile> inputs;
    std::vector<std::string> names;
    for (const char* path : {"whole.dat", "head.dat", "tail.dat"}) {
        std::string error;
        const records::InputSummary summary = stream.add(records::openSource(path, error));
        check(error.empty() && summary.error.empty(), "input read");
        // The byte count must split exactly into 32-byte records plus trailing bytes, such as 70 =
        // 2 × 32 + 6.
        check(summary.records * 32 + summary.trailing == summary.bytes, "sizes");
        check(summary.unusable <= summary.pointRecords, "unusable points");
        records::InputFile input;
        input.path = path;
        input.readable = true;
        inputs.push_back(input);
        names.emplace_back(path);
    }
    std::vector<records::Trip> trips = records::splitTrips(stream, 600, names);
    // Both bounds are left empty before numbering.
    records::filterAndNumber(trips, std::nullopt, std::nullopt);
    records::LocalClock clock(false);
    exports::assignStems(trips, clock);
    for (const records::Trip& trip : trips)
        checkTrip(trip, stream);
    std::error_code ignored;
    // The error is ignored when the folder is still there from an earlier run.
    fs::create_directory("out", ignored);
    exports::HtmlSink report("out", false);
    // All six formats go to out, and the HTML report is the only extra sink.
    exports::ExportSettings settings{"out",
                                     {exports::Format::Gpx, exports::Format::GeoJson,
                                      exports::Format::Kml, exports::Format::Csv,
                                      exports::Format::Igc, exports::Format::Fit},
                                     {&report},
                                     {}};
    settings.details.pilot = "Fuzz";
    // The count is taken before writeExports so that a trip lost or added during the export fails
    // the check below.
    const std::size_t count = trips.size();
    check(exports::writeExports(trips, stream, inputs, settings, clock, errSink),
          "exports written");
    check(trips.size() == count, "every trip read again the same");
    check(report.written(), "the report written");
    checkFiles("out");
    // Emptying out means the next input's checkFiles sees only the files that input wrote.
    fs::remove_all("out", ignored);
    return 0;
}
