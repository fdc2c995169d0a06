// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook copy's join. Reads only from the source's connection and writes only through the
// target's, in portable SQL (`?` parameters, ON CONFLICT DO NOTHING, RETURNING): the two books
// may be kept by different stores.
#include "book/copybook.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "book/copyrows.h"
#include "book/cursor.h"
#include "book/logbook.h"
#include "book/sha256.h"
#include "records/record.h"

namespace book {

namespace {

std::optional<std::int64_t> loggerNumber(Database& db, const std::string& device) {
    Statement query(db, "SELECT id FROM loggers WHERE device_id = ?");
    query.bind(1, std::string_view(device));
    if (!query.step()) return std::nullopt;
    return query.integer(0);
}

// Adds what a join did not take to the list; returns how many rows it added.
std::int64_t noted(const JoinCount& count, CopyResult& result) {
    result.notTaken.insert(result.notTaken.end(), count.notTaken.begin(), count.notTaken.end());
    return count.added;
}

// The logger's row: made with the source's settings when the target lacks it, else the target's
// settings stay. The card's latest fields come along with a new logger but are not compared.
void joinLogger(Book& from, Book& to, const LoggerPick& pick, CopyResult& result) {
    const TableJoin join{
        "loggers",
        {"device_id"},
        {"name", "kind", "takeoff_speed_kmh", "pilot", "class", "registration", "tailwheel"},
        {"hardware", "software", "battery", "running_time_s"},
        [](const Row& key) { return "logger " + key[0].value_or(""); }};
    noted(joinRows(
              from.db(), to.db(), join, "device_id = ?",
              [&](Statement& s) { s.bind(1, std::string_view(pick.from)); },
              [&](Row& row) { row[0] = pick.to; }),
          result);
}

// A logger's rows of `table` in one book, in a fixed order, as one text: whether the two books
// hold the same engine limits or maintenance items.
std::string rowsText(Database& db, const std::string& sql, std::int64_t logger, int columns) {
    Statement query(db, sql.c_str());
    query.bind(1, logger);
    std::string text;
    while (query.step())
        for (const std::optional<std::string>& value : readRow(query, 0, columns))
            text += (value ? "v" + *value : std::string("n")) + '\x1f';
    return text;
}

constexpr const char* kLimitColumns = "parameter, max, min, caution_above, caution_below, for_s, "
                                      "valid_from, valid_to, set_at";
constexpr const char* kItemColumns =
    "name, every_hours, every_months, every_km, warn_hours, warn_days, warn_km, added";

std::string limitsQuery() {
    return std::string("SELECT ") + kLimitColumns +
           " FROM engine_limits WHERE logger = ? ORDER BY parameter, valid_from, id";
}

std::string itemsQuery() {
    return std::string("SELECT ") + kItemColumns +
           ", id FROM maintenance_items WHERE logger = ? ORDER BY name";
}

void copyLimits(Book& from, Book& to, std::int64_t source, std::int64_t target) {
    Statement read(from.db(), limitsQuery().c_str());
    read.bind(1, source);
    Statement add(to.db(), (std::string("INSERT INTO engine_limits (logger, ") + kLimitColumns +
                            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               .c_str());
    while (read.step()) {
        add.bind(1, target);
        bindRow(add, 2, readRow(read, 0, 9));
        add.run();
        add.reset();
    }
}

// Each item with what was done of it, under the item's number in the target.
void copyMaintenance(Book& from, Book& to, std::int64_t source, std::int64_t target) {
    Statement readItems(from.db(), itemsQuery().c_str());
    readItems.bind(1, source);
    Statement addItem(to.db(), (std::string("INSERT INTO maintenance_items (logger, ") +
                                kItemColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")
                                   .c_str());
    Statement readDone(from.db(), "SELECT date, hours, note, recorded FROM maintenance_done "
                                  "WHERE item = ? ORDER BY id");
    Statement addDone(to.db(), "INSERT INTO maintenance_done (item, date, hours, note, recorded) "
                               "VALUES (?, ?, ?, ?, ?)");
    while (readItems.step()) {
        addItem.bind(1, target);
        bindRow(addItem, 2, readRow(readItems, 0, 8));
        addItem.step();
        const std::int64_t item = addItem.integer(0);
        addItem.reset();
        readDone.bind(1, readItems.integer(8));
        while (readDone.step()) {
            addDone.bind(1, item);
            bindRow(addDone, 2, readRow(readDone, 0, 4));
            addDone.run();
            addDone.reset();
        }
        readDone.reset();
    }
}

// The engine's limits and the maintenance items of a logger new to the target come along whole:
// they are a history (limits valid from a day, work done at some hours) that two books' rows
// cannot be merged into. A logger the target held keeps its own; differing ones are listed.
void joinEngineSetup(Book& from, Book& to, const LoggerPick& pick, std::int64_t source,
                     std::int64_t target, bool isNew, CopyResult& result) {
    if (isNew) {
        copyLimits(from, to, source, target);
        copyMaintenance(from, to, source, target);
        return;
    }
    // A source that holds none (the unknown logger mapped onto a known one) has nothing to say.
    const auto differ = [&](const std::string& sql, int columns) {
        const std::string theirs = rowsText(from.db(), sql, source, columns);
        return !theirs.empty() && theirs != rowsText(to.db(), sql, target, columns);
    };
    if (differ(limitsQuery(), 9)) result.notTaken.push_back("engine limits of logger " + pick.to);
    if (differ(itemsQuery(), 8))
        result.notTaken.push_back("maintenance items of logger " + pick.to);
}

// The logger's tables keyed by the logger's number: its engine's names and tank, its meter
// readings (a union by time).
void joinLoggerTables(Book& from, Book& to, const LoggerPick& pick, std::int64_t source,
                      std::int64_t target, CopyResult& result) {
    const std::string number = std::to_string(target);
    const auto bindSource = [&](Statement& s) { s.bind(1, source); };
    const auto toTarget = [&](Row& row) { row[0] = number; };
    noted(joinRows(from.db(), to.db(),
                   {"logger_engine",
                    {"logger"},
                    {"t1_name", "t2_name", "tank_litres"},
                    {},
                    [&](const Row&) { return "engine of logger " + pick.to; }},
                   "logger = ?", bindSource, toTarget),
          result);
    const JoinCount meter =
        joinRows(from.db(), to.db(),
                 {"meter_readings",
                  {"logger", "time"},
                  {"hours"},
                  {},
                  [&](const Row& key) {
                      return "meter reading of logger " + pick.to + " at " + key[1].value_or("");
                  }},
                 "logger = ?", bindSource, toTarget);
    result.meterReadings += noted(meter, result);
}

// A record in the book's order: by time, then by its bytes.
struct HeldRecord {
    std::int64_t time = 0;
    std::array<std::uint8_t, records::RECORD_SIZE> bytes{};
};

bool before(std::int64_t timeA, const std::uint8_t* a, std::int64_t timeB, const std::uint8_t* b) {
    return timeA != timeB ? timeA < timeB : std::memcmp(a, b, records::RECORD_SIZE) < 0;
}

// How many of the source's records the target misses are gathered before they are written: the
// target's reader starts again after each batch, past the records just written. A full download
// goes in one batch: a server takes each batch as a few statements of its own, and its reader
// starting again reads the rest of the logger's records again.
constexpr std::size_t kRecordBatch = 32768;

// The logger's records as a union, both books read in their common order side by side, so that
// records the target holds cost a read and never a write. Returns the span of the added ones'
// times, when any.
std::optional<std::pair<std::uint32_t, std::uint32_t>>
joinRecords(Book& from, Book& to, std::int64_t source, std::int64_t target, CopyResult& result) {
    constexpr std::uint32_t kAll = std::numeric_limits<std::uint32_t>::max();
    RecordCursor theirs(from.db(), source, 0, kAll);
    // No other writer of the target's logger until the copy commits: what the target lacks now
    // is what the copy adds.
    to.db().lockLogger(target);
    RecordCursor held(to.db(), target, 0, kAll);
    std::vector<HeldRecord> missing;
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = -1;
    const auto write = [&] {
        const std::unique_ptr<RecordWriter> writer = to.db().recordWriter(target);
        for (const HeldRecord& record : missing) {
            writer->add(record.time, std::span<const std::uint8_t>(record.bytes));
            first = std::min(first, record.time);
            last = std::max(last, record.time);
        }
        result.records += writer->finish();
        if (!missing.empty()) held.restartAfter(missing.back().time, missing.back().bytes);
        missing.clear();
    };
    const std::uint8_t* mine = held.next();
    while (const std::uint8_t* record = theirs.next()) {
        const std::int64_t time = theirs.time();
        while (mine != nullptr && before(held.time(), mine, time, record))
            mine = held.next();
        if (mine != nullptr && held.time() == time &&
            std::memcmp(mine, record, records::RECORD_SIZE) == 0)
            continue;
        HeldRecord next{time, {}};
        std::memcpy(next.bytes.data(), record, records::RECORD_SIZE);
        missing.push_back(next);
        if (missing.size() == kRecordBatch) {
            write();
            mine = held.next();
        }
    }
    write();
    if (last < 0) return std::nullopt;
    return std::make_pair(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
}

// The target's number of the image with `hash`, copied from the source when the target lacks it.
std::int64_t joinImage(Book& from, Book& to, std::int64_t sourceImage, const std::string& hash,
                       CopyResult& result) {
    Statement held(to.db(), "SELECT id FROM images WHERE sha256 = ?");
    held.bind(1, std::string_view(hash));
    if (held.step()) return held.integer(0);
    Statement read(from.db(), "SELECT size, compression, data FROM images WHERE id = ?");
    read.bind(1, sourceImage);
    read.step();
    // A book from elsewhere may be damaged: an image goes on only as the one its hash names.
    if (read.text(1) != "none" || sha256Hex(read.blob(2)) != hash)
        throw BookError("the book " + from.path() + " holds an image that does not match its " +
                        "SHA-256 (" + hash + "); nothing was copied; see kvbook check");
    Statement add(to.db(), "INSERT INTO images (sha256, size, compression, data) "
                           "VALUES (?, ?, ?, ?) RETURNING id");
    add.bind(1, std::string_view(hash))
        .bind(2, read.integer(0))
        .bind(3, std::string_view(read.text(1)))
        .bind(4, read.blob(2));
    add.step();
    ++result.images;
    return add.integer(0);
}

// The logger's downloads the target does not hold by their ids, with their counts as when each
// was first added to a book.
void joinDownloads(Book& from, Book& to, std::int64_t source, std::int64_t target,
                   CopyResult& result) {
    Statement read(from.db(), "SELECT d.uid, d.added, d.source, d.records, d.new_records, "
                              "d.hardware, d.software, d.battery, d.running_time_s, d.image, "
                              "i.sha256 FROM downloads d JOIN images i ON i.id = d.image "
                              "WHERE d.logger = ? ORDER BY d.number");
    read.bind(1, source);
    Statement held(to.db(), "SELECT 1 FROM downloads WHERE uid = ?");
    Statement add(to.db(), "INSERT INTO downloads (uid, added, source, records, new_records, "
                           "hardware, software, battery, running_time_s, logger, image) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    while (read.step()) {
        held.bind(1, std::string_view(read.text(0)));
        const bool known = held.step();
        held.reset();
        if (known) continue;
        const std::int64_t image = joinImage(from, to, read.integer(9), read.text(10), result);
        bindRow(add, 1, readRow(read, 0, 9));
        add.bind(10, target).bind(11, image);
        add.run();
        add.reset();
        ++result.downloads;
    }
}

// Notes are kept under flight keys, which start with the logger's ID: a mapped logger's notes
// take its new ID. A note keeps its author, never the copier's; a note that says the same under
// another author is the same note. (A club's server puts a member's own role on the notes he
// copies in: see guardNoteAuthors.)
JoinCount joinNotes(Book& from, Book& to, const std::string& fromDevice,
                    const std::string& toDevice) {
    return joinRows(
        from.db(), to.db(),
        {"notes",
         {"key"},
         {"pilot", "role", "flying", "passengers", "remarks"},
         {"device", "time", "author"},
         [](const Row& key) { return "note on " + key[0].value_or(""); }},
        "device = ?", [&](Statement& s) { s.bind(1, std::string_view(fromDevice)); },
        [&](Row& row) {
            row[0] = toDevice + row[0]->substr(std::min(fromDevice.size(), row[0]->size()));
            row[6] = toDevice;
        });
}

// A logger of the target and the span of the records it got, whose flights are computed anew.
using Touched = std::vector<std::pair<std::int64_t, std::pair<std::uint32_t, std::uint32_t>>>;

// The logger whole; the span of its new records, when any, goes to `touched`.
void copyLogger(Book& from, Book& to, const LoggerPick& pick, CopyResult& result,
                Touched& touched) {
    const std::int64_t source = *loggerNumber(from.db(), pick.from);
    const bool isNew = !loggerNumber(to.db(), pick.to);
    joinLogger(from, to, pick, result);
    const std::int64_t target = *loggerNumber(to.db(), pick.to);
    joinLoggerTables(from, to, pick, source, target, result);
    joinEngineSetup(from, to, pick, source, target, isNew, result);
    if (const auto span = joinRecords(from, to, source, target, result))
        touched.emplace_back(target, *span);
    joinDownloads(from, to, source, target, result);
    result.notes += noted(joinNotes(from, to, pick.from, pick.to), result);
}

// The book's own tables, which belong to no logger. Returns whether places were added.
bool copyBookWide(Book& from, Book& to, CopyResult& result) {
    const auto named = [](const char* what) {
        return [what](const Row& key) {
            std::string name = std::string(what) + " " + key[0].value_or("");
            if (key.size() > 1 && key[1] && !key[1]->empty()) name += " (" + *key[1] + ")";
            return name;
        };
    };
    const auto join = [&](const TableJoin& table) {
        return noted(joinRows(from.db(), to.db(), table, "", {}, {}), result);
    };
    const std::int64_t places =
        join({"places", {"name", "ident"}, {"lat", "lon", "elevation_ft"}, {}, named("place")});
    result.places += places;
    result.pilots += join({"pilots",
                           {"name"},
                           {"instrument_rating", "medical_expiry", "licence_expiry", "sep_expiry",
                            "forward_hours", "forward_landings", "forward_date"},
                           {},
                           named("pilot")});
    result.handFlights += join({"hand_flights",
                                {"key"},
                                {"aircraft", "class", "tailwheel", "from_place", "to_place",
                                 "off_time", "on_time", "landings", "night_landings"},
                                {},
                                named("flight")});
    result.settings += join({"settings", {"name"}, {"value"}, {}, named("setting")});
    // Hand-entered flights' notes are under the device "hand" (see kvbook flight add).
    result.notes += noted(joinNotes(from, to, "hand", "hand"), result);
    return places > 0;
}

} // namespace

CopyResult copyBook(Book& from, Book& to, const std::vector<LoggerPick>& picks) {
    // One snapshot of the source for the whole copy, so that downloads, images and records agree.
    const ReadTransaction snapshot(from.db());
    Transaction transaction(to.db());
    CopyResult result;
    const bool newPlaces = copyBookWide(from, to, result);
    Touched touched;
    for (const LoggerPick& pick : picks)
        copyLogger(from, to, pick, result, touched);
    // New places name take-offs and landings anew, and their elevations tell touchdowns: every
    // flight is computed again. Otherwise only where records came.
    if (newPlaces) {
        recomputeAllFlights(to.db());
    } else {
        for (const auto& [logger, span] : touched)
            recomputeFlights(to.db(), logger, span.first, span.second);
    }
    transaction.commit();
    return result;
}

} // namespace book
