// SPDX-License-Identifier: GPL-2.0-or-later
// Micro benchmarks of what kvtrips does per point: the shortest text of a coordinate (GPX and
// GeoJSON), the earth-centred position behind each distance, and the UTC time of a point.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "records/figuresbuilder.h"
#include "records/text.h"
#include "records/time.h"

namespace {

// Latitudes and longitudes of a drive in central Europe, one a second (as bench/analysis_rawdat.pl
// makes them).
std::vector<float> coordinates() {
    std::vector<float> values;
    for (int k = 0; k < 4096; ++k) {
        const double step = static_cast<double>(k);
        values.push_back(static_cast<float>(50.0 + 0.00001 * step + 0.001 * std::sin(step / 500)));
        values.push_back(static_cast<float>(19.9 + 0.000013 * step + 0.001 * std::cos(step / 700)));
    }
    return values;
}

void BM_FormatShortest(benchmark::State& state) {
    const std::vector<float> values = coordinates();
    char text[records::NUMBER_TEXT_SIZE];
    for (auto _ : state) {
        for (const float value : values)
            benchmark::DoNotOptimize(records::formatShortestFixed(text, value));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_FormatShortest);

// The standard library's shortest text of the same values, for comparison.
void BM_ToCharsShortest(benchmark::State& state) {
    const std::vector<float> values = coordinates();
    char text[records::NUMBER_TEXT_SIZE];
    for (auto _ : state) {
        for (const float value : values)
            benchmark::DoNotOptimize(
                std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ToCharsShortest);

void BM_EarthCentred(benchmark::State& state) {
    const std::vector<float> values = coordinates();
    double xyz[3];
    for (auto _ : state) {
        for (std::size_t k = 0; k + 1 < values.size(); k += 2) {
            records::earthCentred(values[k], values[k + 1], xyz);
            benchmark::DoNotOptimize(xyz);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size() / 2));
}
BENCHMARK(BM_EarthCentred);

void BM_IsoUtc(benchmark::State& state) {
    records::LocalClock utc(true);
    char text[32];
    std::uint32_t time = 1614936030; // 2021-03-05 09:20:30 UTC
    for (auto _ : state) {
        for (int k = 0; k < 4096; ++k)
            benchmark::DoNotOptimize(records::isoUtc(text, time++, utc));
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_IsoUtc);

} // namespace
