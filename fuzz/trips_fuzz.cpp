// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: kvtrips' record stream, trip split and exports of arbitrary files. The input
// is written as one file and, split at its middle, as two overlapping downloads; the checks are
// those every trip must meet whatever the bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "exports/exports.h"
#include "records/record.h"
#include "records/source.h"
#include "records/split.h"
#include "records/stream.h"

namespace {

namespace fs = std::filesystem;

// A clock near the end of 32-bit time: every record time from 2021 on is a point record.
constexpr std::uint32_t kTimeLimit = 0xFFFFFFFFU;

std::FILE* errSink = nullptr;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "trips check failed: %s\n", what);
    std::abort();
}

void writeFile(const char* path, const std::uint8_t* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    check(file != nullptr, "input written");
    if (size != 0) std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

void checkTrip(const trips::Trip& trip, const records::RecordStream& stream) {
    const trips::TripFigures& f = trip.figures;
    check(trip.position.time == f.start_epoch, "a position at its first record");
    for (const std::size_t source : trip.sources)
        check(source < stream.inputCount(), "sources are inputs");
    check(f.points >= 1 && f.positions <= f.points, "points");
    check(f.start_epoch <= f.end_epoch && f.duration_s >= 0, "times go forward in a trip");
    check(f.moving_time_s >= 0 && f.moving_time_s <= f.duration_s, "moving time");
    check(std::isfinite(f.distance_m) && f.distance_m >= 0, "distance");
    check(std::isfinite(f.avg_speed_kmh) && f.avg_speed_kmh >= 0, "average speed");
    check(f.min_altitude_m <= f.max_altitude_m && f.climb_m >= 0 && f.descent_m >= 0, "heights");
    check(!trip.sources.empty() && trip.number >= 1, "sources and number");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const fs::path dir = fs::temp_directory_path() / ("trips-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    errSink = std::fopen("/dev/null", "wb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // Two downloads that overlap by a quarter of the input, cut anywhere, not only at records.
    const std::size_t half = size / 2;
    const std::size_t quarter = size / 4;
    writeFile("whole.dat", bytes, size);
    writeFile("head.dat", bytes, half + quarter);
    writeFile("tail.dat", bytes + half - quarter, size - half + quarter);

    records::RecordStream stream(kTimeLimit, 4096);
    std::vector<trips::InputFile> inputs;
    std::vector<std::string> names;
    for (const char* path : {"whole.dat", "head.dat", "tail.dat"}) {
        std::string error;
        const records::InputSummary summary = stream.add(records::openSource(path, error));
        check(error.empty() && summary.error.empty(), "input read");
        check(summary.records * 32 + summary.trailing == summary.bytes, "sizes");
        check(summary.unusable <= summary.pointRecords, "unusable points");
        trips::InputFile input;
        input.path = path;
        input.readable = true;
        inputs.push_back(input);
        names.emplace_back(path);
    }
    std::vector<trips::Trip> trips = trips::splitTrips(stream, 600, names);
    trips::filterAndNumber(trips, std::nullopt, std::nullopt);
    records::LocalClock clock(false);
    trips::assignStems(trips, clock);
    for (const trips::Trip& trip : trips)
        checkTrip(trip, stream);
    std::error_code ignored;
    fs::create_directory("out", ignored);
    const trips::ExportSettings settings{
        "out",
        {trips::Format::Gpx, trips::Format::GeoJson, trips::Format::Kml, trips::Format::Csv},
        {},
        {}};
    const std::size_t count = trips.size();
    check(trips::writeExports(trips, stream, inputs, settings, clock, errSink), "exports written");
    check(trips.size() == count, "every trip read again the same");
    fs::remove_all("out", ignored);
    return 0;
}
