// SPDX-License-Identifier: GPL-2.0-or-later
// Two loggers of the book made one: the records of a logger imported before its ID was known
// joined with the logger's own, and any two loggers that the owner says are one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "book/store/database.h"

namespace book {

// Joins logger `from` into logger `into`, inside the caller's transaction: the records as a union,
// the downloads and the engine's readings and exceedances moved, the maintenance history kept;
// the settings of `into` win and those of `from` fill what `into` has not set. The notes on
// flights of `from` go to `into`, re-keyed to the flight of `into` that holds them. The flights
// of `into` are computed anew and `from` is gone. Throws StoreError.
void mergeLoggers(Database& db, std::int64_t from, std::int64_t into);

// Gives logger `logger` the device ID `device` (a logger that the book does not hold yet), inside
// the caller's transaction: its flight keys and the keys of its notes follow. Throws StoreError.
void renameLogger(Database& db, std::int64_t logger, const std::string& device);

// Whether logger `logger` holds at least one of `image`'s records at `offsets`: the same 32 bytes
// at the same time. Throws StoreError.
bool holdsAnyRecord(Database& db, std::int64_t logger, std::span<const std::uint8_t> image,
                    std::span<const std::size_t> offsets);

} // namespace book
