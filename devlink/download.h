// SPDX-License-Identifier: GPL-2.0-or-later
// The log download protocol: device pages 256..511 read part by part with CMD_READ_PART, each
// whole page handed to the caller's sink, progress and faults reported through callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devlink/devlink.h"

namespace devlink {

inline constexpr std::uint16_t LOG_FIRST_PAGE = 256;
inline constexpr std::uint16_t LOG_LAST_PAGE = 511;
inline constexpr unsigned LOG_PAGES = LOG_LAST_PAGE - LOG_FIRST_PAGE + 1;
inline constexpr int READ_PART_TIMEOUT_MS = 400;
// CRC errors tolerated over a whole download; the next one ends it.
inline constexpr unsigned CRC_ERROR_BUDGET = 200;
// A logger that stays silent this many requests in a row (30 s at 400 ms) is taken as gone.
inline constexpr unsigned SILENT_REQUEST_LIMIT = 75;
// Replies with wrong echoes in a row after which the device is taken as confused.
inline constexpr unsigned WRONG_REPLY_LIMIT = 1000;

// How a download ended.
enum class DownloadEnd {
    Complete,      // every page was handed to the sink and accepted
    Interrupted,   // Ctrl-C: the exchange in flight was finished and nothing more was asked
    DeviceFailure, // the logger failed (DeviceFault tells how; DownloadResult::failure says it)
    SinkFailure,   // the sink refused a page (a failed write)
};

// How the logger failed.
enum class DeviceFault {
    None,
    CrcBudgetSpent, // the 201st CRC error
    Silent,         // SILENT_REQUEST_LIMIT time-outs in a row
    Gone,           // FAILED_READ_LIMIT failed reads in a row
    Confused,       // WRONG_REPLY_LIMIT wrong echoes in a row
};

struct DownloadResult {
    DownloadEnd end = DownloadEnd::Complete;
    DeviceFault fault = DeviceFault::None;
    unsigned pages = 0;  // whole pages the sink accepted
    std::string failure; // for DeviceFailure: the reason in words, e.g. "the logger stopped ..."
};

// What the download tells its caller. Only `page` is required.
struct DownloadCallbacks {
    // Takes page `index` (0 for device page 256) of PAGE_SIZE bytes, in order, each once; the
    // bytes are valid during the call only. Returns false when the page could not be stored: the
    // download then ends with SinkFailure and `pages` == `index`.
    std::function<bool(const std::uint8_t* page, unsigned index)> page;
    // Called when a page is complete, just before it goes to `page`: pages done of LOG_PAGES.
    std::function<void(unsigned pagesDone, unsigned pagesTotal)> progress;
    // A part whose CRC-8 is wrong (it is asked for again): the CRC computed and the one received.
    std::function<void(std::uint8_t calculated, std::uint8_t received)> crcError;
    // A request that got no reply, or a failed read.
    std::function<void()> noReply;
};

// Downloads the log over `link` (identified and drained), from device page 256 to 511, 32 bytes
// per exchange, echo and CRC-8 checked. A reply that echoes the part asked for just before (the
// late answer to an earlier request) is passed over and the reply read again without a new
// request. Ctrl-C (SIGINT) ends the download after the exchange in flight, also when it comes
// after the last request: the result is then Interrupted, even with every page delivered. Writes
// nothing on link.out or link.err itself; the device is left open.
DownloadResult downloadLog(Connection& link, const DownloadCallbacks& callbacks);

} // namespace devlink
