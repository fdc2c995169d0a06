// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the flights' engine figures back from the book.
#include "book/engineview.h"

namespace book {

namespace {

// NULL gives nullopt; otherwise the column's integer is returned.
std::optional<std::int64_t> optionalInteger(const Statement& query, int column) {
    if (query.isNull(column)) return std::nullopt;
    return query.integer(column);
}

// The column positions follow the SELECT in listEngineRows. A NULL cruise_start means no snapshot,
// and the other cruise values then default to 0. Columns 19 to 22 are the caution seconds, and 23
// is the exceedance count.
EngineRow readRow(const Statement& query) {
    EngineRow row;
    row.device = query.text(0);
    row.logger = query.integer(1);
    row.start = static_cast<std::uint32_t>(query.integer(2));
    row.end = static_cast<std::uint32_t>(query.integer(3));
    row.key = query.text(4);
    row.engineTime_s = query.integer(5);
    row.rpmMax = optionalInteger(query, 6);
    row.rpmMedian = readReal(query, 7);
    row.t1Max = optionalInteger(query, 8);
    row.t2Max = optionalInteger(query, 9);
    row.oatMin = optionalInteger(query, 10);
    row.oatMax = optionalInteger(query, 11);
    row.fuelUsed_pct = query.integer(12);
    if (!query.isNull(13))
        row.cruise = logbook::CruiseSnapshot{{static_cast<std::uint32_t>(query.integer(13)),
                                              static_cast<std::uint32_t>(query.integer(14))},
                                             readReal(query, 15).value_or(0),
                                             readReal(query, 16).value_or(0),
                                             readReal(query, 17).value_or(0),
                                             readReal(query, 18).value_or(0)};
    for (int k = 0; k < 4; ++k)
        row.caution_s[static_cast<std::size_t>(k)] = query.integer(19 + k);
    row.exceedances = query.integer(23);
    return row;
}

} // namespace

// The inner join with flight_engine leaves out flights that have no engine row. The count includes
// every exceedance whose start falls within the flight's span, whatever flight_start it was stored
// under. The filters work on the flight's start_time: since is inclusive and until exclusive.
std::vector<EngineRow> listEngineRows(Database& db, const FlightFilter& filter) {
    std::vector<EngineRow> rows;
    Statement query(
        db,
        "SELECT l.device_id, f.logger, f.start_time, f.end_time, "
        "f.flight_key, f.engine_time_s, e.rpm_max, "
        "e.rpm_median, e.t1_max, e.t2_max, e.oat_min, e.oat_max, "
        "e.fuel_used_pct, e.cruise_start, e.cruise_end, e.cruise_rpm, "
        "e.cruise_t1, e.cruise_t2, e.cruise_oat, e.caution_rpm_s, "
        "e.caution_t1_s, e.caution_t2_s, e.caution_fuel_s, "
        "(SELECT count(*) FROM exceedances x WHERE x.logger = f.logger AND "
        "x.start BETWEEN f.start_time AND f.end_time) "
        "FROM flights f JOIN loggers l ON l.id = f.logger "
        "JOIN flight_engine e ON e.logger = f.logger AND "
        "e.flight_start = f.start_time "
        "WHERE (CAST(?1 AS BIGINT) IS NULL OR f.logger = ?1) AND (CAST(?2 AS BIGINT) IS NULL OR "
        "f.start_time >= ?2) AND (CAST(?3 AS BIGINT) IS NULL OR f.start_time < ?3) "
        "ORDER BY f.start_time, f.logger");
    const auto bind = [&query](int index, const std::optional<std::int64_t>& value) {
        if (value) {
            query.bind(index, *value);
        } else {
            query.bindNull(index);
        }
    };
    bind(1, filter.logger);
    bind(2, filter.since);
    bind(3, filter.until);
    while (query.step())
        rows.push_back(readRow(query));
    return rows;
}

// Example: 25 % of an 80-litre tank gives 20 litres.
std::optional<double> fuelLitres(const EngineRow& row, const EngineSettings& settings) {
    if (!settings.tankLitres) return std::nullopt;
    return static_cast<double>(row.fuelUsed_pct) * *settings.tankLitres / 100.0;
}

// Example: 20 litres over 5400 s gives 20 × 3600 / 5400 ≈ 13.3 litres per hour. Zero or negative
// engine time gives nothing.
std::optional<double> fuelPerHour(double used, std::int64_t engineTime_s) {
    if (engineTime_s <= 0) return std::nullopt;
    return used * 3600.0 / static_cast<double>(engineTime_s);
}

} // namespace book
