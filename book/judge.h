// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a file is a download of the logger: its records must hold together the way the logger
// writes them, so that random bytes, a book, a program or a text never go into the logbook.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace book {

// Over the record slots that are not erased (not all 0xFF), at least this share must be point
// records: a few damaged records pass, other files have almost none at 32-byte steps.
inline constexpr double kMinPointShare = 0.5;
// Of the steps from one point record to the next, at least this share must go forward in time:
// the logger writes in time order, and a wrapped memory breaks that once.
inline constexpr double kMinForwardShare = 0.8;
// At least this share of the point records must have a position in range (the exports' test).
inline constexpr double kMinPositionShare = 0.5;

// Empty when `image` looks like a download of the logger, or holds no point record at all (it
// adds nothing); otherwise why not, for the user ("only 3 of 500 records are point records").
std::string whyNotADownload(std::span<const std::uint8_t> image, std::uint32_t timeLimit);

} // namespace book
