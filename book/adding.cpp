// SPDX-License-Identifier: GPL-2.0-or-later
// One download into the book: image by SHA-256, records once per logger, one downloads row.
#include "book/adding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "book/cursor.h"
#include "book/logbook.h"
#include "book/loggermerge.h"
#include "book/sha256.h"
#include "platform/interrupt.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "records/record.h"
#include "records/time.h"

namespace book {

namespace {

AddProbe probe = nullptr;

void reach(const char* stage, std::uint64_t count = 0) {
    if (probe != nullptr) probe(stage, count);
}

// The offsets of the image's point records.
std::vector<std::size_t> pointRecords(std::span<const std::uint8_t> image, std::uint32_t limit) {
    std::vector<std::size_t> offsets;
    offsets.reserve(image.size() / records::RECORD_SIZE);
    for (std::size_t at = 0; at + records::RECORD_SIZE <= image.size(); at += records::RECORD_SIZE)
        if (records::isPointRecord(image.data() + at, limit)) offsets.push_back(at);
    return offsets;
}

std::string nowUtc() {
    records::LocalClock utc(true);
    return records::isoTime(static_cast<std::uint32_t>(platform::currentTime()), utc);
}

std::int64_t loggerId(Database& db, const std::string& device) {
    Statement query(db, "SELECT id FROM loggers WHERE device_id = ?");
    query.bind(1, std::string_view(device));
    if (query.step()) return query.integer(0);
    Statement insert(db, "INSERT INTO loggers (device_id) VALUES (?) ON CONFLICT DO NOTHING");
    insert.bind(1, std::string_view(device)).run();
    query.reset();
    query.step();
    return query.integer(0);
}

std::int64_t imageId(Database& db, std::span<const std::uint8_t> image) {
    const std::string hash = sha256Hex(image);
    Statement query(db, "SELECT id FROM images WHERE sha256 = ?");
    query.bind(1, std::string_view(hash));
    if (query.step()) return query.integer(0);
    // Another kvbook on the server may add the same image at the same time: then its row is
    // the one, found again below.
    Statement insert(db, "INSERT INTO images (sha256, size, data) VALUES (?, ?, ?) "
                         "ON CONFLICT DO NOTHING RETURNING id");
    insert.bind(1, std::string_view(hash))
        .bind(2, static_cast<std::int64_t>(image.size()))
        .bindLasting(3, image);
    if (insert.step()) return insert.integer(0);
    query.reset();
    query.step();
    return query.integer(0);
}

bool recordLess(const std::uint8_t* a, const std::uint8_t* b) {
    const std::uint32_t ta = records::recordTime(a);
    const std::uint32_t tb = records::recordTime(b);
    if (ta != tb) return ta < tb;
    return std::memcmp(a, b, records::RECORD_SIZE) < 0;
}

// The offsets in the book's order (time, then bytes), each distinct record once. Sorted as
// integers (time above, record index below) rather than by comparing records, which took as long
// as reading the book's records; only records of one time are then ordered by their bytes.
std::vector<std::size_t> bookOrder(std::span<const std::uint8_t> image,
                                   const std::vector<std::size_t>& offsets) {
    static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t));
    // Each key becomes its record's offset in place once sorted: memory that is new to the
    // process costs more to map in than the sort itself.
    std::vector<std::size_t> sorted;
    sorted.reserve(offsets.size());
    for (const std::size_t at : offsets)
        sorted.push_back(std::size_t{records::recordTime(image.data() + at)} << 32 |
                         at / records::RECORD_SIZE);
    // The logger writes its memory in time order: an image is mostly sorted already.
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
    const std::uint8_t* base = image.data();
    const auto less = [base](std::size_t a, std::size_t b) {
        return recordLess(base + a, base + b);
    };
    for (std::size_t run = 0; run < sorted.size();) {
        const std::size_t time = sorted[run] >> 32;
        std::size_t end = run;
        for (; end < sorted.size() && sorted[end] >> 32 == time; ++end)
            sorted[end] = (sorted[end] & 0xFFFFFFFFU) * records::RECORD_SIZE;
        if (end - run > 1)
            std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(run),
                      sorted.begin() + static_cast<std::ptrdiff_t>(end), less);
        run = end;
    }
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [base](std::size_t a, std::size_t b) {
                                 return std::memcmp(base + a, base + b, records::RECORD_SIZE) == 0;
                             }),
                 sorted.end());
    return sorted;
}

// A record of the download that the book does not hold: its offset in the image and how many of
// the download's records come up to it in the book's order (itself included), which the probe
// and the interrupt checks count by.
struct NewRecord {
    std::size_t offset;
    std::uint64_t ordinal;
};

// The image's records that the book does not hold for `logger`, each once, in the book's order,
// and whether the book held any record of the logger over the download's time range.
struct Comparison {
    std::vector<NewRecord> missing;
    bool heldAny = false;
};

// Found by reading the book's records over the download's time range beside the download's own,
// sorted alike: a download the book holds already costs reads, never a write. The read visits each
// page once, so the store keeps few of them (see Database::scanning).
Comparison newRecords(Database& db, std::int64_t logger, std::span<const std::uint8_t> image,
                      const std::vector<std::size_t>& pointOffsets) {
    const std::uint8_t* base = image.data();
    const std::vector<std::size_t> offsets = bookOrder(image, pointOffsets);
    Comparison found;
    const Scan scan(db);
    RecordCursor book(db, logger, records::recordTime(base + offsets.front()),
                      records::recordTime(base + offsets.back()));
    const std::uint8_t* held = book.next();
    found.heldAny = held != nullptr;
    std::uint64_t ordinal = 0;
    for (const std::size_t at : offsets) {
        if (++ordinal % kProbeEvery == 0 && platform::interruptRequested()) throw Interrupted{};
        while (held != nullptr && recordLess(held, base + at))
            held = book.next();
        if (held != nullptr && std::memcmp(held, base + at, records::RECORD_SIZE) == 0) continue;
        found.missing.push_back({at, ordinal});
    }
    return found;
}

std::int64_t insertRecords(Database& db, std::int64_t logger, std::span<const std::uint8_t> image,
                           const std::vector<NewRecord>& fresh) {
    const std::unique_ptr<RecordWriter> writer = db.recordWriter(logger);
    std::uint64_t done = 0;
    for (const NewRecord& next : fresh) {
        const std::uint8_t* record = image.data() + next.offset;
        writer->add(std::int64_t{records::recordTime(record)},
                    std::span<const std::uint8_t>(record, records::RECORD_SIZE));
        while (done + kProbeEvery <= next.ordinal) {
            done += kProbeEvery;
            reach("records", done);
            if (platform::interruptRequested()) throw Interrupted{};
        }
    }
    return writer->finish();
}

void bindCard(Statement& statement, int first, const Card* card) {
    auto text = [&](int index, const std::string& value) {
        if (value.empty()) {
            statement.bindNull(index);
        } else {
            statement.bind(index, std::string_view(value));
        }
    };
    auto number = [&](int index, const std::optional<std::int64_t>& value) {
        if (value) {
            statement.bind(index, *value);
        } else {
            statement.bindNull(index);
        }
    };
    text(first, card != nullptr ? card->hardware : std::string());
    text(first + 1, card != nullptr ? card->software : std::string());
    number(first + 2, card != nullptr ? card->battery : std::nullopt);
    number(first + 3, card != nullptr ? card->runningTimeSeconds : std::nullopt);
}

// The download, with the transaction left to the caller.
Added addInside(Database& db, const NewDownload& download,
                const std::vector<std::size_t>& offsets) {
    Added added;
    added.records = static_cast<std::int64_t>(offsets.size());
    const std::int64_t logger = loggerId(db, download.device);
    // Two imports of one logger on a server take turns from here, so that each reads the
    // records and recomputes the flights that the other committed.
    db.lockLogger(logger);
    // The records are compared before anything is written, so that a download the book holds
    // already reads all it needs before its one write. The memory of the comparison, then of the
    // inserts and flights, is asked for in one step each (on 1 MiB downloads about three and six
    // times the image).
    platform::prefaultMemory(3 * download.image.size());
    const Comparison compared = newRecords(db, logger, download.image, offsets);
    if (!compared.missing.empty()) platform::prefaultMemory(6 * download.image.size());
    const std::int64_t image = imageId(db, download.image);
    reach("image");
    added.newRecords = insertRecords(db, logger, download.image, compared.missing);
    // The logbook follows the records in the same transaction; a download of known records
    // changes no flight. Where the book held none of the logger's records over the download's
    // time range, they are all the download's, and its flights come from memory.
    if (added.newRecords > 0 && !compared.heldAny) {
        std::vector<const std::uint8_t*> fresh;
        fresh.reserve(compared.missing.size());
        for (const NewRecord& record : compared.missing)
            fresh.push_back(download.image.data() + record.offset);
        recomputeFlightsOfNew(db, logger, fresh);
    } else if (added.newRecords > 0) {
        std::uint32_t first = records::recordTime(download.image.data() + offsets.front());
        std::uint32_t last = first;
        for (const std::size_t at : offsets) {
            const std::uint32_t time = records::recordTime(download.image.data() + at);
            first = std::min(first, time);
            last = std::max(last, time);
        }
        recomputeFlights(db, logger, first, last);
    }
    Statement row(db, "INSERT INTO downloads (added, logger, source, records, new_records, image, "
                      "hardware, software, battery, running_time_s, uid) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING number");
    row.bind(11, std::string_view(newDownloadUid()));
    row.bind(1, std::string_view(nowUtc()))
        .bind(2, logger)
        .bind(3, std::string_view(download.source))
        .bind(4, added.records)
        .bind(5, added.newRecords)
        .bind(6, image);
    bindCard(row, 7, download.card);
    row.step();
    added.number = row.integer(0);
    row.reset();
    if (download.card != nullptr) {
        Statement latest(db, "UPDATE loggers SET hardware = ?, software = ?, battery = ?, "
                             "running_time_s = ? WHERE id = ?");
        bindCard(latest, 1, download.card);
        latest.bind(5, logger).run();
    }
    reach("download");
    return added;
}

// When the unknown logger takes the download's ID: a sync into a book whose only logger it is,
// an import whose image shares a record with it.
enum class Adopt { Never, OnlyLogger, SharedRecord };

// The unknown logger of a book whose only logger besides `device` it is, or nothing.
std::optional<std::int64_t> loneUnknown(Database& db, const std::string& device) {
    if (device == kUnknownLogger) return std::nullopt;
    Statement others(db, "SELECT id, device_id FROM loggers WHERE device_id <> ?");
    others.bind(1, std::string_view(device));
    if (!others.step() || others.text(1) != kUnknownLogger) return std::nullopt;
    const std::int64_t unknown = others.integer(0);
    if (others.step()) return std::nullopt;
    return unknown;
}

Added::Unknown adoptByRecords(Database& db, const NewDownload& download,
                              const std::vector<std::size_t>& offsets) {
    const std::optional<std::int64_t> unknown = loneUnknown(db, download.device);
    if (!unknown) return Added::Unknown::None;
    if (!holdsAnyRecord(db, *unknown, download.image, offsets)) return Added::Unknown::Apart;
    Statement known(db, "SELECT id FROM loggers WHERE device_id = ?");
    known.bind(1, std::string_view(download.device));
    if (known.step()) {
        mergeLoggers(db, *unknown, known.integer(0));
    } else {
        renameLogger(db, *unknown, download.device);
    }
    return Added::Unknown::Adopted;
}

Added addWith(Book& book, const NewDownload& download, std::uint32_t timeLimit, Adopt adopt) {
    const std::vector<std::size_t> offsets = pointRecords(download.image, timeLimit);
    if (offsets.empty()) return {};
    Database& db = book.db();
    Transaction transaction(db);
    reach("begin");
    // Renamed with its flights' keys and its notes, which name the logger.
    if (adopt == Adopt::OnlyLogger && db.integer("SELECT count(*) FROM loggers") == 1)
        if (const std::optional<std::int64_t> unknown = loneUnknown(db, download.device))
            renameLogger(db, *unknown, download.device);
    const Added::Unknown unknown =
        adopt == Adopt::SharedRecord ? adoptByRecords(db, download, offsets) : Added::Unknown::None;
    Added added = addInside(db, download, offsets);
    added.unknown = unknown;
    reach("commit");
    transaction.commit();
    reach("committed");
    return added;
}

} // namespace

Added addDownload(Book& book, const NewDownload& download, std::uint32_t timeLimit) {
    return addWith(book, download, timeLimit, Adopt::Never);
}

Added addImportedDownload(Book& book, const NewDownload& download, std::uint32_t timeLimit) {
    return addWith(book, download, timeLimit, Adopt::SharedRecord);
}

Added addSyncedDownload(Book& book, const Card& card, std::span<const std::uint8_t> image,
                        std::uint32_t timeLimit) {
    const NewDownload download{card.deviceId, "logger", image, &card};
    return addWith(book, download, timeLimit, Adopt::OnlyLogger);
}

std::string newDownloadUid() {
    // The system's entropy source (getrandom on Linux, RtlGenRandom on Windows), not a seeded
    // generator: two books made on two computers must never give a download the same id.
    std::random_device entropy;
    std::string uid;
    for (int word = 0; word < 4; ++word) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(entropy()));
        uid += hex;
    }
    return uid;
}

void setAddProbeForTesting(AddProbe newProbe) {
    probe = newProbe;
}

} // namespace book
