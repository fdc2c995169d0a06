// SPDX-License-Identifier: GPL-2.0-or-later
// Adding one download to the book in one transaction: its image once by SHA-256, its point
// records once per logger, and its row in the list of downloads. Import and sync both add here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "book/store.h"

namespace book {

// A download to add.
struct NewDownload {
    std::string device;                  // the logger's device ID, made in the book when new
    std::string source;                  // "logger", or the file's path as the user gave it
    std::span<const std::uint8_t> image; // the whole image, kept byte for byte
    const Card* card = nullptr;          // the card at a sync; null for an import
};

// What adding did. `records` is the image's number of point records; `newRecords` how many of
// them the book did not hold yet. Nothing was added when `records` is 0 (number is then 0).
struct Added {
    std::int64_t number = 0;
    std::int64_t records = 0;
    std::int64_t newRecords = 0;
    // What became of the unknown logger's records at an import under a logger's ID.
    enum class Unknown { None, Adopted, Apart } unknown = Unknown::None;
};

// Thrown out of addDownload when Ctrl-C arrived during it; the transaction was rolled back.
struct Interrupted {};

// Adds `download` in one transaction: all of it or, on any failure, nothing. Point records are
// those of records::isPointRecord with `timeLimit`; an image without one adds nothing and
// returns records 0. Throws StoreError when the book fails, Interrupted after Ctrl-C (looked at
// while an InterruptGuard lives).
Added addDownload(Book& book, const NewDownload& download, std::uint32_t timeLimit);

// addDownload for `kvbook import --device`: when the book's only logger besides `download.device`
// is the unknown one and the image holds at least one of its records (the same 32 bytes at the
// same time: the same logger's memory seen twice), the unknown logger becomes that logger first,
// in the same transaction (Unknown::Adopted), so that no record is kept under two loggers. When
// it shares none, the unknown logger stays apart (Unknown::Apart).
Added addImportedDownload(Book& book, const NewDownload& download, std::uint32_t timeLimit);

// Adds a complete image read from the logger, with its card (source "logger"). A book whose
// only logger is "unknown" gives that logger the card's ID first, in the same transaction: the
// records imported before the first sync become the synced logger's, and the image's records
// merge with them. The card's fields become the logger's latest ones.
Added addSyncedDownload(Book& book, const Card& card, std::span<const std::uint8_t> image,
                        std::uint32_t timeLimit);

// A new download's `uid`: 128 random bits as 32 lowercase hex digits, the id that copies of the
// download into other books keep.
std::string newDownloadUid();

// For the crash tests: called at each stage of an addition ("begin", "image", "records" every
// kProbeEvery records with the count so far, "download", "commit", "committed"); null for none.
using AddProbe = void (*)(const char* stage, std::uint64_t count);
inline constexpr std::uint64_t kProbeEvery = 1024;
void setAddProbeForTesting(AddProbe probe);

} // namespace book
