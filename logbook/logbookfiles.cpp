// SPDX-License-Identifier: GPL-2.0-or-later
// ForeFlight's logbook import file and MyFlightbook's import CSV.
#include "logbook/logbookfiles.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "logbook/aircraftclass.h"
#include "logbook/filetext.h"

namespace logbook {

namespace {

// One column of a ForeFlight table: `name` is written in the header row and `type` in the types
// row, so both rows always have the same number of fields and the same order.
struct Column {
    std::string_view name;
    std::string_view type; // ForeFlight's row of types names what each column holds
};

// The column order written to the aircraft table. aircraftValues fills only some of these by name
// (Year, TypeCode and the Boolean columns stay empty).
constexpr Column kAircraftColumns[] = {
    {"AircraftID", "Text"},     {"EquipmentType", "Text"}, {"TypeCode", "Text"},
    {"Year", "YYYY"},           {"Make", "Text"},          {"Model", "Text"},
    {"Category", "Text"},       {"Class", "Text"},         {"GearType", "Text"},
    {"EngineType", "Text"},     {"Complex", "Boolean"},    {"HighPerformance", "Boolean"},
    {"Pressurized", "Boolean"}, {"TAA", "Boolean"},
};

// The column order written to the flights table. flightValues fills a subset by name; columns it
// does not name (Route, OnDuty, the approaches and persons, and others) are written as empty
// fields.
constexpr Column kFlightColumns[] = {
    {"Date", "Date"},
    {"AircraftID", "Text"},
    {"From", "Text"},
    {"To", "Text"},
    {"Route", "Text"},
    {"TimeOut", "hh:mm"},
    {"TimeOff", "hh:mm"},
    {"TimeOn", "hh:mm"},
    {"TimeIn", "hh:mm"},
    {"OnDuty", "hh:mm"},
    {"OffDuty", "hh:mm"},
    {"TotalTime", "Decimal"},
    {"PIC", "Decimal"},
    {"SIC", "Decimal"},
    {"Night", "Decimal"},
    {"Solo", "Decimal"},
    {"CrossCountry", "Decimal"},
    {"NVG", "Decimal"},
    {"NVGOps", "Number"},
    {"Distance", "Decimal"},
    {"DayTakeoffs", "Number"},
    {"DayLandingsFullStop", "Number"},
    {"NightTakeoffs", "Number"},
    {"NightLandingsFullStop", "Number"},
    {"AllLandings", "Number"},
    {"ActualInstrument", "Decimal"},
    {"SimulatedInstrument", "Decimal"},
    {"HobbsStart", "Decimal"},
    {"HobbsEnd", "Decimal"},
    {"TachStart", "Decimal"},
    {"TachEnd", "Decimal"},
    {"Holds", "Number"},
    {"Approach1", "Packed Detail"},
    {"Approach2", "Packed Detail"},
    {"Approach3", "Packed Detail"},
    {"Approach4", "Packed Detail"},
    {"Approach5", "Packed Detail"},
    {"Approach6", "Packed Detail"},
    {"DualGiven", "Decimal"},
    {"DualReceived", "Decimal"},
    {"SimulatedFlight", "Decimal"},
    {"GroundTraining", "Decimal"},
    {"InstructorName", "Text"},
    {"InstructorComments", "Text"},
    {"Person1", "Packed Detail"},
    {"Person2", "Packed Detail"},
    {"Person3", "Packed Detail"},
    {"Person4", "Packed Detail"},
    {"Person5", "Packed Detail"},
    {"Person6", "Packed Detail"},
    {"FlightReview", "Boolean"},
    {"Checkride", "Boolean"},
    {"IPC", "Boolean"},
    {"NVGProficiency", "Boolean"},
    {"FAA6158", "Boolean"},
    {"PilotComments", "Text"},
};

using Values = std::map<std::string_view, std::string>;

// The header or types row of a table, or a row of values by column name (the rest empty).
template <std::size_t N>
void appendRow(std::string& out, const Column (&columns)[N], const Values* values, bool types) {
    // Without values, it writes the types row or the header row, chosen by `types`. With values,
    // each column is looked up by name: a column missing from the map gets an empty field, and a
    // map key that matches no column is dropped. Either way the row has exactly N fields.
    std::vector<std::string> fields;
    for (const Column& column : columns) {
        if (!values) {
            fields.emplace_back(types ? column.type : column.name);
            continue;
        }
        const auto found = values->find(column.name);
        fields.push_back(found == values->end() ? std::string() : found->second);
    }
    appendCsvRow(out, fields);
}

// The title row comes first, then the types row, then the header row.
template <std::size_t N>
void appendTableHead(std::string& out, std::string_view title, const Column (&columns)[N]) {
    appendCsvRow(out, {std::string(title)});
    appendRow(out, columns, nullptr, true);
    appendRow(out, columns, nullptr, false);
}

// EquipmentType is always "aircraft". The four classification columns are set only when the book's
// class name is found, and stay empty otherwise.
Values aircraftValues(const LogbookEntry& entry) {
    Values values{{"AircraftID", entry.aircraftId},
                  {"EquipmentType", "aircraft"},
                  {"Make", entry.make},
                  {"Model", entry.model}};
    if (const AircraftClass* found = findAircraftClass(entry.aircraftClass)) {
        values["Category"] = std::string(found->category);
        values["Class"] = std::string(found->klass);
        values["GearType"] = std::string(foreflightGear(*found, entry.tailwheel));
        values["EngineType"] = std::string(found->engine);
    }
    return values;
}

// Date comes from the take-off time, falling back to the first movement. PIC, Solo, DualGiven and
// DualReceived each get either the whole flight time or zero, depending on the role. An instructor
// gets TotalTime, PIC and DualGiven all equal, since isPilotInCommand counts Instructor. Day
// counts are the totals minus the currency-night counts: 5 take-offs with 2 in currency night give
// DayTakeoffs 3 and NightTakeoffs 2, so civil-night take-offs outside currency night land in the
// day column.
Values flightValues(const LogbookEntry& entry) {
    const std::int64_t time = entry.flightTime_s;
    const bool pic = isPilotInCommand(entry.role);
    Values values{
        {"Date", dateText(entry.off ? entry.off : entry.out, true)},
        {"AircraftID", entry.aircraftId},
        {"From", entry.from.shown()},
        {"To", entry.to.shown()},
        {"TimeOut", clockText(entry.out, true)},
        {"TimeOff", clockText(entry.off, true)},
        {"TimeOn", clockText(entry.on, true)},
        {"TimeIn", clockText(entry.in, true)},
        {"TotalTime", decimalHours(time)},
        {"PIC", decimalHours(pic ? time : 0, true)},
        {"Night", decimalHours(entry.nightTime_s, true)},
        {"Solo", decimalHours(entry.role == Role::Solo ? time : 0, true)},
        {"DayTakeoffs", countText(entry.takeoffs - entry.takeoffsCurrencyNight)},
        {"DayLandingsFullStop", countText(entry.fullStops - entry.fullStopsCurrencyNight)},
        {"NightTakeoffs", countText(entry.takeoffsCurrencyNight)},
        {"NightLandingsFullStop", countText(entry.fullStopsCurrencyNight)},
        {"AllLandings", countText(entry.landings)},
        {"HobbsStart", meterText(entry.hobbsStart_h)},
        {"HobbsEnd", meterText(entry.hobbsEnd_h)},
        {"DualGiven", decimalHours(entry.role == Role::Instructor ? time : 0, true)},
        {"DualReceived", decimalHours(entry.role == Role::Dual ? time : 0, true)},
        {"PilotComments", entry.remarks},
    };
    return values;
}

} // namespace

// Only Role::Passenger is excluded.
bool inPilotLogbook(const LogbookEntry& entry) {
    return entry.role != Role::Passenger;
}

// Each pass skips passenger entries the same way, so the aircraft table lists only aircraft that
// also appear in the flights table.
std::string foreflightFile(std::span<const LogbookEntry> entries) {
    std::string out;
    appendCsvRow(out, {"ForeFlight Logbook Import",
                       "This row is required for importing into ForeFlight. Do not delete or "
                       "modify."});
    // An empty row separates the required first row from the aircraft table, and later the two
    // tables from each other.
    appendCsvRow(out, {});
    appendTableHead(out, "Aircraft Table", kAircraftColumns);
    // Holds views into the entries' own aircraftId strings, which stay alive for the whole call.
    // The first entry seen for each aircraft decides its make, model and class. Later entries with
    // the same ID but different details are not written.
    std::vector<std::string_view> listed;
    for (const LogbookEntry& entry : entries) {
        if (!inPilotLogbook(entry)) continue;
        // The lookup is linear, so this is quadratic in the number of distinct aircraft. An empty
        // aircraftId is listed once, like any other ID.
        if (std::find(listed.begin(), listed.end(), entry.aircraftId) != listed.end()) continue;
        listed.push_back(entry.aircraftId);
        const Values values = aircraftValues(entry);
        appendRow(out, kAircraftColumns, &values, false);
    }
    appendCsvRow(out, {});
    appendTableHead(out, "Flights Table", kFlightColumns);
    for (const LogbookEntry& entry : entries) {
        if (!inPilotLogbook(entry)) continue;
        const Values values = flightValues(entry);
        appendRow(out, kFlightColumns, &values, false);
    }
    return out;
}

// The 16 fields of each row must stay in the order of these 16 header names.
std::string myflightbookCsv(std::span<const LogbookEntry> entries) {
    std::string out;
    appendCsvRow(out, {"Date", "Tail Number", "Model", "Total Flight Time", "Route", "PIC",
                       "Dual Received", "Night", "Landings", "FS Day Landings", "FS Night Landings",
                       "Engine Start", "Engine End", "Flight Start", "Flight End", "Comments"});
    // A missing time gives an empty field. A present one is its date and clock text joined by one
    // space.
    auto utcDateTime = [](const std::optional<std::int64_t>& epoch) {
        return epoch ? dateText(epoch, true) + " " + clockText(epoch, true) : std::string();
    };
    for (const LogbookEntry& entry : entries) {
        if (!inPilotLogbook(entry)) continue;
        const std::int64_t time = entry.flightTime_s;
        // Joins from and to with a space, omitting the space when `from` is empty: "LOWI" and ""
        // give "LOWI", while "" and "LOWS" give "LOWS".
        std::string route = entry.from.shown();
        if (!entry.to.shown().empty()) route += (route.empty() ? "" : " ") + entry.to.shown();
        // Unlike the ForeFlight file, the date is produced with false as the second argument.
        // Flight Start and Flight End are the take-off and landing, not the first movement and
        // final rest.
        appendCsvRow(out, {dateText(entry.off ? entry.off : entry.out, false), entry.aircraftId,
                           entry.model, decimalHours(time), route,
                           decimalHours(isPilotInCommand(entry.role) ? time : 0, true),
                           decimalHours(entry.role == Role::Dual ? time : 0, true),
                           decimalHours(entry.nightTime_s, true), countText(entry.landings),
                           countText(entry.fullStops - entry.fullStopsCurrencyNight),
                           countText(entry.fullStopsCurrencyNight), utcDateTime(entry.engineStart),
                           utcDateTime(entry.engineStop), utcDateTime(entry.off),
                           utcDateTime(entry.on), entry.remarks});
    }
    return out;
}

} // namespace logbook
