// SPDX-License-Identifier: GPL-2.0-or-later
// One book joined into another (kvbook copy): the chosen loggers' records as a union, their
// downloads once by their ids, images once by SHA-256, notes, and the book's own places, pilots,
// hand-entered flights and settings. Where the two books disagree the target's stays, and what
// was not taken is listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "book/store.h"

namespace book {

// A logger to copy: its device ID in the source and in the target (the unknown logger goes under
// the ID that --device unknown=ID gives it).
struct LoggerPick {
    std::string from;
    std::string to;
};

struct CopyResult {
    std::int64_t downloads = 0, images = 0, records = 0, notes = 0;
    std::int64_t places = 0, pilots = 0, handFlights = 0, settings = 0, meterReadings = 0;
    std::vector<std::string> notTaken;
};

// Joins `picks` and the book-wide tables of `from` into `to` in one transaction on `to`, read
// from one snapshot of `from`. Throws StoreError, and BookError when `from` holds an image that
// does not match its SHA-256 (nothing is added then).
CopyResult copyBook(Book& from, Book& to, const std::vector<LoggerPick>& picks);

} // namespace book
