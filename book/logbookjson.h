// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON pieces that kvbook flights and kvbook totals share.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "book/logbook.h"
#include "records/time.h"

namespace book {

// The version of the JSON of `flights --json` and `totals --json`; a change that breaks readers
// raises it.
inline constexpr int kJsonVersion = 1;

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

inline void jsonText(JsonWriter& writer, const std::string& value) {
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

inline void jsonOptionalText(JsonWriter& writer, const std::optional<std::string>& value) {
    if (value) {
        jsonText(writer, *value);
    } else {
        writer.Null();
    }
}

inline void jsonTime(JsonWriter& writer, const std::optional<std::uint32_t>& epoch,
                     records::LocalClock& clock) {
    if (epoch) {
        jsonText(writer, records::isoTime(*epoch, clock));
    } else {
        writer.Null();
    }
}

inline void totalsObject(JsonWriter& writer, const FlightTotals& totals) {
    writer.StartObject();
    const std::pair<const char*, std::int64_t> counts[] = {
        {"flights", totals.flights},
        {"takeoffs", totals.takeoffs},
        {"landings", totals.landings},
        {"full_stop_landings", totals.full_stop_landings},
        {"touch_and_goes", totals.touch_and_goes},
        {"landings_night", totals.landings_night},
        {"flight_time_s", totals.flight_time_s},
        {"night_time_s", totals.night_time_s},
        {"air_time_s", totals.airTime_s},
        {"engine_time_s", totals.engineTime_s}};
    for (const auto& [name, value] : counts) {
        writer.Key(name);
        writer.Int64(value);
    }
    writer.Key("distance_m");
    writer.Double(std::round(totals.distance_m * 10) / 10);
    writer.EndObject();
}

// `{"version": 1, "flights": [...], "totals": {...}}` of `flights`, times shown by a clock in UTC
// when `utc`, else in local time; ends with a line break.
std::string flightsJson(const std::vector<FlightRow>& flights, bool utc);

} // namespace book
