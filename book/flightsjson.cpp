// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON of kvbook flights: each flight with its figures, key and note, and the totals.
#include "book/logbookjson.h"

namespace book {

namespace {

// The pilot's note of a flight, as JSON fields beside its figures.
void noteFields(JsonWriter& writer, const FlightRow& flight) {
    writer.Key("pilot");
    // An empty pilot() is written as null, not as an empty string; role() is always written as
    // text.
    jsonOptionalText(writer, flight.pilot().empty() ? std::nullopt : std::optional(flight.pilot()));
    writer.Key("role");
    jsonText(writer, flight.role());
    writer.Key("flying");
    writer.Bool(flight.flying());
    writer.Key("confirmed");
    writer.Bool(flight.confirmed());
    writer.Key("passengers");
    // Passengers is null both when the flight has no note and when its note has no count, so the
    // note is tested before its field is read.
    if (flight.note && flight.note->passengers) {
        writer.Int64(*flight.note->passengers);
    } else {
        writer.Null();
    }
    writer.Key("remarks");
    // Remarks are null when there is no note at all, as well as when the note has none.
    jsonOptionalText(writer, flight.note ? flight.note->remarks : std::nullopt);
}

// Writes one flight as a JSON object with its keys in a fixed order; the same clock serves every
// flight of the document.
void flightObject(JsonWriter& writer, const FlightRow& flight, records::LocalClock& clock) {
    writer.StartObject();
    writer.Key("number");
    writer.Int64(flight.number);
    writer.Key("key");
    jsonText(writer, flight.key);
    writer.Key("kind");
    jsonText(writer, flight.kind);
    writer.Key("by_hand");
    writer.Bool(flight.byHand);
    writer.Key("device");
    jsonText(writer, flight.device);
    writer.Key("name");
    // An empty name or aircraft class is written as null.
    jsonOptionalText(writer, flight.name.empty() ? std::nullopt : std::optional(flight.name));
    writer.Key("class");
    jsonOptionalText(writer, flight.aircraftClass.empty() ? std::nullopt
                                                          : std::optional(flight.aircraftClass));
    writer.Key("date");
    // The date is the first ten characters of the ISO time of start, its date part in the clock's
    // zone; it comes from start even when a takeoff time is set, unlike the table's date column.
    jsonText(writer, records::isoTime(flight.start, clock).substr(0, 10));
    // Name and pointer pairs let one loop write all six optional times, each through jsonTime with
    // the same clock.
    const std::pair<const char*, const std::optional<std::uint32_t>*> times[] = {
        {"first_movement", &flight.firstMovement},
        {"final_rest", &flight.finalRest},
        {"engine_start", &flight.engineStart},
        {"engine_stop", &flight.engineStop},
        {"takeoff", &flight.takeoff},
        {"landing", &flight.landing}};
    for (const auto& [name, epoch] : times) {
        writer.Key(name);
        jsonTime(writer, *epoch, clock);
    }
    writer.Key("takeoff_place");
    jsonOptionalText(writer, flight.takeoffPlace);
    writer.Key("landing_place");
    jsonOptionalText(writer, flight.landingPlace);
    writer.Key("landing_seen");
    writer.Bool(flight.landingSeen);
    // Every count and duration is written as a 64-bit integer under its name, in this order.
    const std::pair<const char*, std::int64_t> counts[] = {
        {"flight_time_s", flight.flight_time_s},
        {"air_time_s", flight.airTime_s},
        {"engine_time_s", flight.engineTime_s},
        {"night_time_s", flight.night_time_s},
        {"takeoffs", flight.takeoffs},
        {"landings", flight.landings},
        {"full_stop_landings", flight.full_stop_landings},
        {"touch_and_goes", flight.touch_and_goes},
        {"takeoffs_day", flight.takeoffs_day},
        {"takeoffs_night", flight.takeoffs_night},
        {"landings_day", flight.landings_day},
        {"landings_night", flight.landings_night},
        {"full_stop_landings_day", flight.full_stop_landings_day},
        {"full_stop_landings_night", flight.full_stop_landings_night},
        {"takeoffs_currency_night", flight.takeoffs_currency_night},
        {"full_stop_landings_currency_night", flight.full_stop_landings_currency_night}};
    for (const auto& [name, value] : counts) {
        writer.Key(name);
        writer.Int64(value);
    }
    writer.Key("distance_m");
    // Rounded to one decimal: 1234.56 m becomes 12345.6, rounds to 12346, and is written as
    // 1234.6.
    writer.Double(std::round(flight.distance_m * 10) / 10);
    writer.Key("max_altitude_m");
    writer.Int64(flight.maxAltitude_m);
    writer.Key("max_speed_kmh");
    writer.Double(flight.maxSpeed_kmh);
    writer.Key("fuel_used_pct");
    writer.Int64(flight.fuelUsed_pct);
    // The note fields go last, inside the same object, before it is closed.
    noteFields(writer, flight);
    writer.EndObject();
}

} // namespace

// Builds the whole document: a version, the flights array in the given order, and totals summed by
// sumFlights over the same vector; utc chooses the zone of every time and date.
std::string flightsJson(const std::vector<FlightRow>& flights, bool utc) {
    records::LocalClock clock(utc);
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("version");
    writer.Int(kJsonVersion);
    writer.Key("flights");
    writer.StartArray();
    for (const FlightRow& flight : flights)
        flightObject(writer, flight, clock);
    writer.EndArray();
    writer.Key("totals");
    totalsObject(writer, sumFlights(flights));
    writer.EndObject();
    // The length comes from GetSize, and a newline ends the output.
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

} // namespace book
