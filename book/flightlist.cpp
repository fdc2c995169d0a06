// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the logbook back: computed flights and flights entered by hand in one numbered list,
// each with the note that its span holds, and the notes no flight holds any more.
#include <algorithm>
#include <map>
#include <utility>

#include "book/logbook.h"
#include "book/sqlvalues.h"
#include "platform/platform.h"

namespace book {

namespace {

// Builds the numbered logbook from two sources, the flights each logger's data yields and the
// flights entered by hand, and pairs each row with a pilot's note. rowsOfKind reads one kind
// through computedRow or handRow. listFlights merges the kinds, sorts and numbers the rows, and
// hands out notes before the time range is cut, so a flight keeps its number under any since or
// until. Notes are keyed rows of their own: saveNote upserts or deletes one, and orphanedNotes
// runs the same matching over every kind to find the notes that fit no flight.
constexpr const char* kComputed =
    "SELECT f.flight_key, f.kind, l.device_id, l.name, l.registration, l.class, l.tailwheel, "
    "l.pilot, f.logger, f.start_time, f.end_time, f.first_movement, f.final_rest, "
    "f.flight_time_s, f.engine_start, f.engine_stop, f.engine_time_s, f.takeoff, "
    "f.takeoff_place, f.landing, f.landing_place, f.landing_seen, f.takeoffs, f.landings, "
    "f.full_stop_landings, f.touch_and_goes, f.takeoffs_day, f.takeoffs_night, f.landings_day, "
    "f.landings_night, f.full_stop_landings_day, f.full_stop_landings_night, f.night_time_s, "
    "f.takeoffs_currency_night, f.full_stop_landings_currency_night, f.air_time_s, "
    "f.distance_m, f.max_altitude_m, f.max_speed_kmh, f.fuel_used_pct "
    "FROM flights f JOIN loggers l ON l.id = f.logger WHERE (CAST(?1 AS BIGINT) IS NULL OR "
    "f.logger = ?1) "
    "AND f.kind = ?2";

// Reads one row of kComputed by position, so each index here must stay in step with that SELECT's
// column order; times are narrowed to 32-bit epoch seconds, and nullable text falls back to an
// empty string.
FlightRow computedRow(const Statement& q) {
    FlightRow row;
    row.key = q.text(0);
    row.kind = q.text(1);
    row.device = q.text(2);
    row.name = optionalText(q, 3).value_or("");
    row.registration = optionalText(q, 4).value_or("");
    row.aircraftClass = optionalText(q, 5).value_or("");
    row.tailwheel = q.integer(6) != 0;
    row.loggerPilot = optionalText(q, 7).value_or("");
    row.logger = q.integer(8);
    row.start = static_cast<std::uint32_t>(q.integer(9));
    row.end = static_cast<std::uint32_t>(q.integer(10));
    row.firstMovement = optionalTime(q, 11);
    row.finalRest = optionalTime(q, 12);
    row.flight_time_s = q.integer(13);
    row.engineStart = optionalTime(q, 14);
    row.engineStop = optionalTime(q, 15);
    row.engineTime_s = q.integer(16);
    row.takeoff = optionalTime(q, 17);
    row.takeoffPlace = optionalText(q, 18);
    row.landing = optionalTime(q, 19);
    row.landingPlace = optionalText(q, 20);
    row.landingSeen = q.integer(21) != 0;
    // Columns 22 to 35 in SELECT order, read by the loop below; the fourteen pointers must keep
    // that order, and column 36 follows the last of them.
    std::int64_t* counts[] = {&row.takeoffs,
                              &row.landings,
                              &row.full_stop_landings,
                              &row.touch_and_goes,
                              &row.takeoffs_day,
                              &row.takeoffs_night,
                              &row.landings_day,
                              &row.landings_night,
                              &row.full_stop_landings_day,
                              &row.full_stop_landings_night,
                              &row.night_time_s,
                              &row.takeoffs_currency_night,
                              &row.full_stop_landings_currency_night,
                              &row.airTime_s};
    int column = 22;
    for (std::int64_t* count : counts)
        *count = q.integer(column++);
    row.distance_m = readNumber(q, 36);
    row.maxAltitude_m = q.integer(37);
    row.maxSpeed_kmh = readNumber(q, 38);
    row.fuelUsed_pct = q.integer(39);
    return row;
}

// A flight entered by hand: each landing follows a take-off, and each is taken as a full stop
// (a paper logbook does not tell touch-and-goes); its night landings count for both nights.
FlightRow handRow(const Statement& q) {
    FlightRow row;
    row.key = q.text(0);
    row.byHand = true;
    row.device = q.text(1);
    row.aircraftClass = optionalText(q, 2).value_or("");
    row.tailwheel = q.integer(3) != 0;
    row.takeoffPlace = q.text(4);
    row.landingPlace = q.text(5);
    row.start = static_cast<std::uint32_t>(q.integer(6));
    row.end = static_cast<std::uint32_t>(q.integer(7));
    row.takeoff = row.firstMovement = row.start;
    row.landing = row.finalRest = row.end;
    // Subtracted in 64 bits, so an on_time before off_time gives a negative span rather than a
    // wrapped one; off 1000 and on 4600 give 3600 s of both flight and air time.
    row.flight_time_s = row.airTime_s = std::int64_t{row.end} - row.start;
    const std::int64_t landings = q.integer(8);
    const std::int64_t night = q.integer(9);
    row.takeoffs = row.landings = row.full_stop_landings = landings;
    row.takeoffs_night = row.landings_night = row.full_stop_landings_night = night;
    row.takeoffs_currency_night = row.full_stop_landings_currency_night = night;
    // Day counts are what night leaves: 3 landings with 1 at night give 2 day take-offs, 2 day
    // landings and 2 day full stops.
    row.takeoffs_day = row.landings_day = row.full_stop_landings_day = landings - night;
    return row;
}

Note noteOf(const Statement& q) {
    Note note;
    note.key = q.text(0);
    note.device = q.text(1);
    note.time = static_cast<std::uint32_t>(q.integer(2));
    note.pilot = optionalText(q, 3);
    note.role = optionalText(q, 4);
    // Unlike the text columns, flying and passengers stay unset on NULL rather than taking a
    // default, so a note can leave them open.
    if (!q.isNull(5)) note.flying = q.integer(5) != 0;
    if (!q.isNull(6)) note.passengers = q.integer(6);
    note.remarks = optionalText(q, 7);
    note.author = optionalText(q, 8);
    return note;
}

// Gives each row the note its span holds (a hand flight: the note of its key). Returns the notes
// that found no row.
std::vector<Note> attachNotes(std::vector<FlightRow>& rows, std::vector<Note> notes) {
    // Computed rows are found by device and time span, hand rows by key; the pointers stay valid
    // because rows is not resized while they are in use.
    std::map<std::string, std::vector<FlightRow*>> byDevice;
    for (FlightRow& row : rows)
        if (!row.byHand) byDevice[row.device].push_back(&row);
    std::map<std::string, FlightRow*> byKey;
    for (FlightRow& row : rows)
        if (row.byHand) byKey[row.key] = &row;
    std::vector<Note> left;
    for (Note& note : notes) {
        FlightRow* holder = nullptr;
        if (const auto hand = byKey.find(note.key); hand != byKey.end()) holder = hand->second;
        // Tried only when no hand row owns the key: each computed row of the device whose span
        // holds the note's time, both ends included, is tried, and when spans overlap the last one
        // in rows order wins (a note at 1500 with spans 1000–2000 and 1500–1800 goes to the
        // second).
        if (const auto device = byDevice.find(note.device); !holder && device != byDevice.end())
            for (FlightRow* row : device->second)
                if (row->start <= note.time && note.time <= row->end) holder = row;
        // A row takes one note; a second note for the same row, or a note that found no row, is
        // handed back as left over.
        if (holder != nullptr && !holder->note) {
            holder->note = std::move(note);
        } else {
            left.push_back(std::move(note));
        }
    }
    return left;
}

std::vector<FlightRow> rowsOfKind(Database& db, const std::string& kind,
                                  const std::optional<std::int64_t>& logger) {
    std::vector<FlightRow> rows;
    // Binding NULL to ?1 makes the IS NULL test true for every row, so one statement serves both
    // every logger and a single one.
    Statement query(db, kComputed);
    bindOptional(query, 1, logger);
    query.bind(2, std::string_view(kind));
    while (query.step())
        rows.push_back(computedRow(query));
    // Hand flights carry no logger, so they join only the plain flight list with no logger chosen.
    if (kind != "flight" || logger) return rows;
    Statement hand(db, "SELECT key, aircraft, class, tailwheel, from_place, to_place, off_time, "
                       "on_time, landings, night_landings FROM hand_flights");
    while (hand.step())
        rows.push_back(handRow(hand));
    return rows;
}

} // namespace

std::string FlightRow::pilot() const {
    // The note's pilot wins over the pilot the logger row names; a note without a pilot keeps the
    // logger's.
    return note && note->pilot ? *note->pilot : loggerPilot;
}

std::string FlightRow::role() const {
    // Without a note, or with one that sets no role, a flight counts as pic.
    return note && note->role ? *note->role : std::string("pic");
}

bool FlightRow::flying() const {
    // An explicit flying value in the note wins; otherwise only the roles pic, dual and solo count
    // as flying, and any other role gives false.
    if (note && note->flying) return *note->flying;
    const std::string r = role();
    return r == "pic" || r == "dual" || r == "solo";
}

bool FlightRow::confirmed() const {
    // Hand flights count as confirmed as entered; a computed one needs a note naming a pilot or a
    // role, and remarks alone do not do it.
    return byHand || (note && (note->pilot || note->role));
}

std::optional<std::string> noteAuthor(Database& db) {
    // On a server the author is the role the server knows, not a name on this computer: a
    // club's server writes that itself, and this is what it would write.
    if (db.onServer()) {
        // Asks the database for the role of this connection; no row back gives no author.
        Statement query(db, "SELECT session_user");
        if (query.step()) return query.text(0);
        return std::nullopt;
    }
    std::string name = platform::loginName();
    // An empty login name gives no author rather than an empty one.
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<Note> loadNotes(Database& db) {
    std::vector<Note> notes;
    // Sorted by key, so notes are matched in key order, which decides which of two notes for one
    // flight is kept.
    Statement query(db, "SELECT key, device, time, pilot, role, flying, passengers, remarks, "
                        "author FROM notes ORDER BY key");
    while (query.step())
        notes.push_back(noteOf(query));
    return notes;
}

void saveNote(Database& db, const Note& note) {
    // A note with nothing to say is removed instead of stored; author, device and time alone do
    // not keep a row.
    if (!note.pilot && !note.role && !note.flying && !note.passengers && !note.remarks) {
        Statement drop(db, "DELETE FROM notes WHERE key = ?");
        drop.bind(1, std::string_view(note.key)).run();
        return;
    }
    // Upserts on key, so editing a note replaces every field, author included, instead of adding a
    // second row.
    Statement save(db, "INSERT INTO notes (key, device, time, pilot, role, flying, passengers, "
                       "remarks, author) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (key) DO "
                       "UPDATE SET device = excluded.device, time = excluded.time, "
                       "pilot = excluded.pilot, role = excluded.role, flying = excluded.flying, "
                       "passengers = excluded.passengers, remarks = excluded.remarks, "
                       "author = excluded.author");
    save.bind(1, std::string_view(note.key))
        .bind(2, std::string_view(note.device))
        .bind(3, std::int64_t{note.time});
    bindOptional(save, 4, note.pilot);
    bindOptional(save, 5, note.role);
    // flying goes in as 1 or 0, or NULL when the note leaves it open, which is how noteOf reads it
    // back.
    bindOptional(save, 6,
                 note.flying ? std::optional<std::int64_t>(*note.flying ? 1 : 0) : std::nullopt);
    bindOptional(save, 7, note.passengers);
    bindOptional(save, 8, note.remarks);
    bindOptional(save, 9, note.author);
    save.run();
}

std::vector<FlightRow> listFlights(Database& db, const FlightFilter& filter) {
    std::vector<FlightRow> rows;
    for (const std::string& kind : filter.kinds) {
        std::vector<FlightRow> some = rowsOfKind(db, kind, filter.logger);
        rows.insert(rows.end(), some.begin(), some.end());
    }
    // Stable, with logger and key as tie-breakers after start, so the numbering is the same on
    // every run; hand and computed rows interleave by start time.
    std::stable_sort(rows.begin(), rows.end(), [](const FlightRow& a, const FlightRow& b) {
        return std::tie(a.start, a.logger, a.key) < std::tie(b.start, b.logger, b.key);
    });
    // Numbered before the time range is cut, so flight 12 is still 12 when only later flights are
    // shown.
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k].number = static_cast<std::int64_t>(k) + 1;
    // Notes attach before the cut too; the notes left over are dropped here, and orphanedNotes is
    // what reports them.
    attachNotes(rows, loadNotes(db));
    std::erase_if(rows, [&](const FlightRow& row) {
        // since is inclusive and until exclusive, both compared with the flight's start.
        return (filter.since && row.start < *filter.since) ||
               (filter.until && row.start >= *filter.until);
    });
    return rows;
}

std::vector<Note> orphanedNotes(Database& db) {
    std::vector<Note> notes = loadNotes(db);
    // A book without notes has none that lost its flight: its flights need not be read.
    if (notes.empty()) return notes;
    FlightFilter every;
    // All three kinds with no logger chosen, hand flights included, so a note counts as orphaned
    // only if no flight of any kind holds it.
    every.kinds = {"flight", "ground", "drive"};
    std::vector<FlightRow> rows;
    for (const std::string& kind : every.kinds) {
        std::vector<FlightRow> some = rowsOfKind(db, kind, std::nullopt);
        rows.insert(rows.end(), some.begin(), some.end());
    }
    // The left-over notes from the same matching that listFlights uses.
    return attachNotes(rows, std::move(notes));
}

} // namespace book
