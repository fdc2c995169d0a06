// SPDX-License-Identifier: GPL-2.0-or-later
// The maintenance items of the book with their due states, computed from the kept flights and
// meter readings: no record is read.
#include "book/upkeep.h"

#include <cmath>
#include <cstdio>

#include "book/calendar.h"
#include "book/enginestore.h"
#include "records/time.h"

namespace book {

namespace {

// A NULL column gives nullopt, not 0, so an interval or warning the item does not have stays
// distinct from one of zero.
std::optional<int> optionalInt(const Statement& query, int column) {
    if (query.isNull(column)) return std::nullopt;
    return static_cast<int>(query.integer(column));
}

// Rows come oldest first, and rows of the same day come in id order, so back() is the latest
// entry; NULL hours become 0 and a NULL note becomes an empty text.
void readHistory(Database& db, ItemStatus& status) {
    Statement query(db, "SELECT date, hours, note FROM maintenance_done WHERE item = ? "
                        "ORDER BY date, id");
    query.bind(1, status.id);
    while (query.step())
        status.history.push_back({query.text(0), readReal(query, 1).value_or(0),
                                  query.isNull(2) ? std::string() : query.text(2)});
}

} // namespace

double engineHours(Database& db, std::int64_t logger, std::int64_t time) {
    return logbook::engineHoursAt(loadMeterReadings(db, logger), loadEngineRuns(db, logger), time);
}

std::vector<ItemStatus> maintenanceStatus(Database& db, std::optional<std::int64_t> logger,
                                          std::int64_t now) {
    std::vector<ItemStatus> items;
    {
        // ?1 is bound once and tested twice. Bound to NULL, it makes the WHERE true for every row,
        // so every logger's items come back, ordered by logger and then by name.
        Statement query(
            db, "SELECT m.id, m.logger, l.device_id, m.name, m.every_hours, "
                "m.every_months, m.every_km, m.warn_hours, m.warn_days, m.warn_km "
                "FROM maintenance_items m JOIN loggers l ON l.id = m.logger "
                "WHERE CAST(?1 AS BIGINT) IS NULL OR m.logger = ?1 ORDER BY m.logger, m.name");
        if (logger) {
            query.bind(1, *logger);
        } else {
            query.bindNull(1);
        }
        while (query.step()) {
            ItemStatus item;
            item.id = query.integer(0);
            item.logger = query.integer(1);
            item.device = query.text(2);
            item.name = query.text(3);
            // Columns 4 to 9 fill the item in order: the hours and km values go through readReal,
            // and the months and days values go through optionalInt.
            item.item = {readReal(query, 4), optionalInt(query, 5), readReal(query, 6),
                         readReal(query, 7), optionalInt(query, 8), readReal(query, 9)};
            items.push_back(std::move(item));
        }
    }
    // One moment, taken as both the local calendar date and the raw time, is shared by every item.
    const logbook::Now at{localDate(now), now};
    for (ItemStatus& item : items) {
        readHistory(db, item);
        const std::vector<logbook::MeterAnchor> anchors = loadMeterReadings(db, item.logger);
        const std::vector<logbook::EngineRun> runs = loadEngineRuns(db, item.logger);
        // The latest done row is the baseline that the due state counts from.
        const DoneRow& last = item.history.back();
        std::string error;
        // The same date text is read twice, once into a local date and once into a time; text that
        // readDay cannot read becomes 0 in both.
        const logbook::Date date = localDate(readDay(last.date, false, error).value_or(0));
        const logbook::Done done{date, readDay(last.date, true, error).value_or(0), last.hours};
        item.status = logbook::dueStatus(item.item, done, at, anchors, runs);
    }
    return items;
}

// The sign picks the word and the magnitude is printed: a remaining of -2.5 in hours gives "2.5 h
// past", and 120 in km gives "120 km left".
std::string remainingText(const logbook::DueMeasure& measure) {
    const double amount = std::fabs(measure.remaining);
    const char* side = measure.remaining < 0 ? "past" : "left";
    char buffer[64];
    switch (measure.measure) {
    case logbook::Measure::Hours:
        std::snprintf(buffer, sizeof buffer, "%.1f h %s", amount, side);
        break;
    case logbook::Measure::Months:
        // A Months measure is written in days here, singular only for an amount of exactly 1.
        std::snprintf(buffer, sizeof buffer, "%.0f %s %s", amount, amount == 1 ? "day" : "days",
                      side);
        break;
    case logbook::Measure::Km:
        std::snprintf(buffer, sizeof buffer, "%.0f km %s", amount, side);
        break;
    }
    return buffer;
}

// Hours and km print dueAt with the same precision as remainingText, so 150 hours gives "150.0 h";
// a Months measure with no due date shows "-".
std::string dueText(const logbook::DueMeasure& measure) {
    char buffer[64];
    switch (measure.measure) {
    case logbook::Measure::Hours:
        std::snprintf(buffer, sizeof buffer, "%.1f h", measure.dueAt);
        return buffer;
    case logbook::Measure::Months:
        return measure.due ? dateText(*measure.due) : std::string("-");
    case logbook::Measure::Km:
        std::snprintf(buffer, sizeof buffer, "%.0f km", measure.dueAt);
        return buffer;
    }
    return "-";
}

} // namespace book
