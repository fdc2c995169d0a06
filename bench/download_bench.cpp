// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of the log download on the emulated logger: one exchange, and a whole download.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "devlink/devlink.h"
#include "logs/download.h"
#include "sim/sim.h"

namespace {

// Holds one emulated logger link for a benchmark: the constructor resets the simulator to a
// default scenario, then finds, opens and queries the device in that order, and the destructor
// closes the device before its temporary file, which the connection uses as both of its output
// streams.
struct OpenLink {
    std::FILE* sink = std::tmpfile();
    devlink::Connection link{sink, sink};
    OpenLink() {
        sim::reset(sim::Scenario{});
        link.findDevice();
        link.openDevice(true, false);
        link.queryDevice(false);
    }
    ~OpenLink() {
        link.closeDevice();
        std::fclose(sink);
    }
};

void BM_ReadPartExchange(benchmark::State& state) {
    OpenLink open;
    auto& link = open.link;
    // The command byte is set once; each iteration rewrites only bytes 2 to 4 before sending.
    link.outputBuffer[1] = devlink::CMD_READ_PART;
    std::uint8_t part = 0;
    for (auto _ : state) {
        platform::putBE16(link.outputBuffer.data(), 2, 300);
        link.outputBuffer[4] = part;
        // Masking with 0x7F cycles the part byte through 0 to 127, so after 127 the next request
        // asks for part 0.
        part = static_cast<std::uint8_t>((part + 1) & 0x7F);
        link.sendPacket();
        link.receivePacket(link.inputBuffer.data(), logs::READ_PART_TIMEOUT_MS);
        // Consuming the CRC over the 32 bytes from offset 5 keeps the received reply from being
        // optimized away.
        benchmark::DoNotOptimize(devlink::crc8Over(link.inputBuffer.data() + 5, 32));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadPartExchange);

void BM_WholeDownload(benchmark::State& state) {
    const char* path = "bench-raw.dat";
    for (auto _ : state) {
        // A fresh OpenLink each iteration resets the simulator, so every download starts from the
        // same emulated state.
        OpenLink open;
        benchmark::DoNotOptimize(logs::downloadLog(open.link, path, "bench-raw.dat.part"));
    }
    std::remove(path);
    state.SetItemsProcessed(state.iterations() * 32768);
}
BENCHMARK(BM_WholeDownload)->Unit(benchmark::kMillisecond);

} // namespace
