// SPDX-License-Identifier: GPL-2.0-or-later
// The device link's log download as a second program uses it: pages collected in memory, its own
// progress, and each way the download can end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "devlink/download.h"
#include "sim/sim.h"
#include "tests/support.h"

namespace {

struct Collected {
    devlink::DownloadResult result;
    std::vector<std::uint8_t> pages;
    std::vector<unsigned> progress; // pages done, as reported
    std::string out, err;           // what the download itself wrote: nothing
};

// Downloads from `scenario` into memory; the sink refuses page `refused` when given.
Collected collect(const sim::Scenario& scenario, std::optional<unsigned> refused = std::nullopt) {
    sim::reset(scenario);
    testsupport::Capture out, err;
    Collected got;
    devlink::Connection link(out.stream(), err.stream());
    EXPECT_TRUE(link.findDevice());
    EXPECT_TRUE(link.openDevice(true, false));
    EXPECT_EQ(link.queryDevice(false), devlink::QueryResult::Identified);
    devlink::DownloadCallbacks callbacks;
    callbacks.page = [&](const std::uint8_t* page, unsigned index) {
        if (refused == index) return false;
        EXPECT_EQ(got.pages.size(), std::size_t{index} * devlink::PAGE_SIZE);
        got.pages.insert(got.pages.end(), page, page + devlink::PAGE_SIZE);
        return true;
    };
    callbacks.progress = [&](unsigned done, unsigned total) {
        EXPECT_EQ(total, devlink::LOG_PAGES);
        got.progress.push_back(done);
    };
    got.result = devlink::downloadLog(link, callbacks);
    got.out = out.text();
    got.err = err.text();
    return got;
}

sim::Scenario withLog() {
    sim::Scenario scenario;
    scenario.log.resize(256 * devlink::PAGE_SIZE);
    for (std::size_t k = 0; k < scenario.log.size(); ++k)
        scenario.log[k] = static_cast<std::uint8_t>(k * 7 + k / 4096);
    return scenario;
}

TEST(LogDownload, EndsAndWhatTheCallerReceived) {
    sim::Scenario unplugged = withLog();
    unplugged.unpluggedFrom = 2 + 3 * 128; // the first request of page 259
    const struct {
        const char* name;
        sim::Scenario scenario;
        std::optional<unsigned> refused;
        devlink::DownloadEnd end;
        devlink::DeviceFault fault;
        unsigned pages;
    } cases[] = {
        {"complete", withLog(), std::nullopt, devlink::DownloadEnd::Complete,
         devlink::DeviceFault::None, 256},
        {"the sink refuses page 3", withLog(), 3, devlink::DownloadEnd::SinkFailure,
         devlink::DeviceFault::None, 3},
        {"unplugged", unplugged, std::nullopt, devlink::DownloadEnd::DeviceFailure,
         devlink::DeviceFault::Gone, 3},
    };
    for (const auto& c : cases) {
        const Collected got = collect(c.scenario, c.refused);
        EXPECT_EQ(got.result.end, c.end) << c.name;
        EXPECT_EQ(got.result.fault, c.fault) << c.name;
        EXPECT_EQ(got.result.pages, c.pages) << c.name;
        EXPECT_EQ(got.pages, std::vector<std::uint8_t>(sim::logMemory().begin(),
                                                       sim::logMemory().begin() +
                                                           c.pages * devlink::PAGE_SIZE))
            << c.name;
        // Progress comes before each page that reaches the sink, the refused one included.
        const unsigned reported = c.pages + (c.refused ? 1 : 0);
        ASSERT_EQ(got.progress.size(), reported) << c.name;
        for (unsigned k = 0; k < reported; ++k)
            EXPECT_EQ(got.progress[k], k + 1) << c.name;
        EXPECT_EQ(got.out, "") << c.name;
        EXPECT_EQ(got.err, "") << c.name;
        EXPECT_EQ(got.result.failure.empty(), c.end != devlink::DownloadEnd::DeviceFailure)
            << c.name;
    }
    // Nothing is asked after a refused page.
    collect(withLog(), 3);
    EXPECT_EQ(sim::requests().size(), 1U + 4U * 128U);
}

} // namespace
