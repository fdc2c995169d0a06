// SPDX-License-Identifier: GPL-2.0-or-later
// kvlogs' download: the device link's log download written into raw.dat.part, which replaces
// raw.dat only once the whole log is in it, with kvlogs' progress and error texts.
#pragma once

#include <cstdint>

#include "devlink/devlink.h"
#include "devlink/download.h"

namespace logs {

inline constexpr std::uint16_t start_address = devlink::LOG_FIRST_PAGE;
inline constexpr std::uint16_t stop_address = devlink::LOG_LAST_PAGE;
inline constexpr int READ_PART_TIMEOUT_MS = devlink::READ_PART_TIMEOUT_MS;
inline constexpr unsigned CRC_ERROR_BUDGET = devlink::CRC_ERROR_BUDGET;
inline constexpr unsigned SILENT_REQUEST_LIMIT = devlink::SILENT_REQUEST_LIMIT;
inline constexpr unsigned WRONG_REPLY_LIMIT = devlink::WRONG_REPLY_LIMIT;

enum class DownloadResult {
    Complete,       // pages 256..511 are in raw.dat
    CrcBudgetSpent, // the 201st CRC error
    DeviceSilent,   // SILENT_REQUEST_LIMIT time-outs in a row
    DeviceGone,     // devlink::FAILED_READ_LIMIT failed reads in a row
    DeviceConfused, // WRONG_REPLY_LIMIT wrong echoes in a row
    FileError,      // raw.dat.part could not be created, written or synced, or not renamed
    Interrupted,    // Ctrl-C at any point before raw.dat was replaced
};

// The progress value after `pagesStored` pages: pages x 100 / 255, remainder dropped.
std::uint8_t downloadPercent(unsigned pagesStored);

// Downloads the log into `partPath` (created anew, replacing a stale one), appending one page of
// 4096 bytes each time its last part has been accepted, with progress and error texts on link.out.
// Only after all 256 pages are stored, flushed and synced to the disk is `partPath` renamed over
// `path` (platform::SafeFile). On every other end `path` is left exactly as it was, `partPath`
// holds only the whole pages stored (a failed write, a file-size limit included, is cut back to
// the last whole page), and one line on link.err names `partPath`, its page count, the reason, and
// that `path` was left untouched. Ctrl-C received at any point before the rename, the last
// exchange included, ends it as Interrupted.
DownloadResult downloadLog(devlink::Connection& link, const char* path = "raw.dat",
                           const char* partPath = "raw.dat.part");

} // namespace logs
