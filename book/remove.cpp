// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook downloads remove: downloads taken out of the book in one transaction, with their image
// when no other download shares it and every record that no remaining download holds.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "book/commands.h"
#include "book/logbook.h"
#include "records/record.h"

namespace book {

namespace {

using RecordBytes = std::array<std::uint8_t, records::RECORD_SIZE>;

// One download to take out and what goes with it.
struct Removal {
    // Filled from the downloads row in removeDownloads' first pass; records and imageGoes are
    // worked out there and in dropRecords before anything is deleted.
    std::int64_t number = 0;
    std::int64_t logger = 0;
    std::int64_t image = 0;
    std::int64_t records = 0; // the records that go
    // True when every download that shares the image is also leaving; the image itself is then
    // taken by the final sweep of images that no download references.
    bool imageGoes = false;
};

// Every record slot of the images of `logger`'s downloads that are not in `leaving`.
std::set<RecordBytes> keptRecords(Database& db, std::int64_t logger,
                                  const std::set<std::int64_t>& leaving) {
    // Records are compared as raw bytes, so a record stays when any remaining download of the same
    // logger carries a byte-identical copy.
    std::set<RecordBytes> kept;
    Statement query(db, "SELECT d.number, i.data FROM downloads d JOIN images i ON i.id = d.image "
                        "WHERE d.logger = ?");
    query.bind(1, logger);
    while (query.step()) {
        // Downloads being removed protect nothing; otherwise each record would be kept by its own
        // download and none would ever go.
        if (leaving.contains(query.integer(0))) continue;
        const std::span<const std::uint8_t> data = query.blob(1);
        // Only whole records are read: with records of R bytes, a blob of 2R+3 bytes gives two
        // records and the 3 trailing bytes are skipped.
        for (std::size_t at = 0; at + records::RECORD_SIZE <= data.size();
             at += records::RECORD_SIZE) {
            RecordBytes record{};
            std::memcpy(record.data(), data.data() + at, record.size());
            kept.insert(record);
        }
    }
    return kept;
}

// The stored records of download `removal` that `kept` does not hold; deletes them when `apply`.
// Returns their time span through `first` and `last`.
std::int64_t dropRecords(Database& db, const Removal& removal, const std::set<RecordBytes>& kept,
                         bool apply, std::uint32_t& first, std::uint32_t& last) {
    Statement image(db, "SELECT data FROM images WHERE id = ?");
    image.bind(1, removal.image);
    // An image row that is not found drops nothing and leaves first and last untouched, so the
    // caller skips recomputing flights.
    if (!image.step()) return 0;
    const std::vector<std::uint8_t> data(image.blob(0).begin(), image.blob(0).end());
    // A dry run uses the same WHERE clause as a SELECT, so it counts the rows the DELETE would
    // remove without changing the book.
    Statement drop(db, apply ? "DELETE FROM records WHERE logger = ? AND time = ? AND bytes = ?"
                             : "SELECT 1 FROM records WHERE logger = ? AND time = ? AND bytes = ?");
    // The logger is bound once; time and bytes are bound again for each record, and reset lets the
    // statement run again.
    drop.bind(1, removal.logger);
    std::int64_t dropped = 0;
    std::set<RecordBytes> seen;
    for (std::size_t at = 0; at + records::RECORD_SIZE <= data.size(); at += records::RECORD_SIZE) {
        RecordBytes record{};
        std::memcpy(record.data(), data.data() + at, record.size());
        // Duplicates within one image are counted once; without the seen set, a dry run would find
        // the same row again and count it twice, while the real DELETE would count it once.
        if (kept.contains(record) || !seen.insert(record).second) continue;
        const std::uint32_t time = records::recordTime(record.data());
        drop.bind(2, std::int64_t{time}).bind(3, std::span<const std::uint8_t>(record));
        const bool found = drop.step();
        // With apply, changes() tells whether the DELETE removed a row; in a dry run, a found row
        // means it would go.
        const bool gone = apply ? db.changes() > 0 : found;
        drop.reset();
        if (!gone) continue;
        ++dropped;
        // First and last widen to the span of the dropped records: starting from UINT32_MAX and 0,
        // times 500, 300 and 800 give first 300 and last 800.
        first = std::min(first, time);
        last = std::max(last, time);
    }
    return dropped;
}

// Takes out (or, without `apply`, only measures) the downloads `numbers`, which all exist.
std::vector<Removal> removeDownloads(Database& db, const std::vector<std::int64_t>& numbers,
                                     bool apply) {
    // The set drops repeated numbers and orders them, so a download named twice is handled once
    // and removals come in ascending number order.
    const std::set<std::int64_t> leaving(numbers.begin(), numbers.end());
    std::vector<Removal> removals;
    std::map<std::int64_t, std::set<RecordBytes>> keptByLogger;
    for (const std::int64_t number : leaving) {
        Statement row(db, "SELECT logger, image FROM downloads WHERE number = ?");
        row.bind(1, number);
        // The step's result is not checked; callers pass only numbers that readDownloadNumber
        // found.
        row.step();
        Removal removal{number, row.integer(0), row.integer(1), 0, false};
        // On a club's server: this user's logger, and no other writer of it meanwhile.
        if (apply) db.lockLogger(removal.logger);
        // Each logger's kept set is built once, before any deletion, and is shared by all removals
        // of that logger.
        if (!keptByLogger.contains(removal.logger))
            keptByLogger[removal.logger] = keptRecords(db, removal.logger, leaving);
        Statement shared(db, "SELECT number FROM downloads WHERE image = ?");
        shared.bind(1, removal.image);
        // The query also matches the leaving download itself, which is in leaving and so cannot
        // keep the image.
        removal.imageGoes = true;
        while (shared.step())
            if (!leaving.contains(shared.integer(0))) removal.imageGoes = false;
        removals.push_back(removal);
    }
    // Deleting starts only after the first pass has read every kept set and every image's sharing,
    // so earlier deletions cannot change what later removals see.
    for (Removal& removal : removals) {
        std::uint32_t first = UINT32_MAX;
        std::uint32_t last = 0;
        removal.records =
            dropRecords(db, removal, keptByLogger[removal.logger], apply, first, last);
        if (!apply) continue;
        Statement drop(db, "DELETE FROM downloads WHERE number = ?");
        drop.bind(1, removal.number).run();
        // Flights are recomputed only over the time span of the dropped records, and not at all
        // when none went.
        if (removal.records > 0) recomputeFlights(db, removal.logger, first, last);
    }
    // A single sweep after all downloads are deleted takes every image that no remaining download
    // references.
    if (apply) db.exec("DELETE FROM images WHERE id NOT IN (SELECT image FROM downloads)");
    return removals;
}

} // namespace

// A gapless run is shortened: 3, 4, 5 gives "3 to 5"; 7 alone gives "download 7"; 2, 4 gives "2,
// 4".
std::string bookHolds(Database& db) {
    std::vector<std::int64_t> numbers;
    Statement query(db, "SELECT number FROM downloads ORDER BY number");
    while (query.step())
        numbers.push_back(query.integer(0));
    if (numbers.empty()) return "the book holds no download";
    // The numbers are sorted, so the run is gapless when its span matches the count: 5 − 3 + 1 = 3
    // for 3, 4, 5.
    if (numbers.back() - numbers.front() + 1 == static_cast<std::int64_t>(numbers.size()))
        return numbers.size() == 1 ? "the book holds download " + std::to_string(numbers.front())
                                   : "the book holds " + std::to_string(numbers.front()) + " to " +
                                         std::to_string(numbers.back());
    std::string list;
    for (const std::int64_t number : numbers)
        list += (list.empty() ? "" : ", ") + std::to_string(number);
    return "the book holds " + list;
}

std::optional<std::int64_t> readDownloadNumber(Database& db, const std::string& text,
                                               std::FILE* err) {
    std::int64_t number = 0;
    // At most 18 digits keeps stoll inside the int64 range, so no out_of_range is thrown; empty
    // text and signs fail the digit test.
    bool digits = !text.empty() && text.size() <= 18;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits) number = std::stoll(text);
    // Zero is refused, and leading zeros are accepted, so "007" reads as 7.
    if (digits && number > 0) {
        Statement query(db, "SELECT 1 FROM downloads WHERE number = ?");
        query.bind(1, number);
        if (query.step()) return number;
    }
    // Text longer than 24 characters is shown as its first 20 plus "...".
    const std::string shown = text.size() > 24 ? text.substr(0, 20) + "..." : text;
    std::fprintf(err, "kvbook: download %s does not exist; %s\n", shown.c_str(),
                 bookHolds(db).c_str());
    return std::nullopt;
}

// Every number is checked before anything is removed, so one unknown number returns 1 with nothing
// removed and the transaction left uncommitted.
int DownloadsCommand::remove(Context& context) {
    Database& db = context.book.db();
    Transaction transaction(db);
    std::vector<std::int64_t> numbers;
    for (const std::string& text : remove_.numbers) {
        const std::optional<std::int64_t> number = readDownloadNumber(db, text, context.err);
        if (!number) return 1;
        numbers.push_back(*number);
    }
    // A dry run passes apply as false, so removeDownloads only measures and takes no logger lock.
    const std::vector<Removal> removals = removeDownloads(db, numbers, !remove_.dryRun);
    for (const Removal& removal : removals)
        std::fprintf(context.out, "Download %lld%s: %lld records%s\n",
                     static_cast<long long>(removal.number),
                     remove_.dryRun ? " would go" : " removed",
                     static_cast<long long>(removal.records),
                     removal.imageGoes ? " and its image" : "; its image stays (shared)");
    if (!remove_.dryRun) transaction.commit();
    return 0;
}

} // namespace book
