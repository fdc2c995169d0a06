// SPDX-License-Identifier: GPL-2.0-or-later
// The book's flights as logbook entries, and the logbook files written.
#include "book/logbookfiles.h"

#include <map>

#include "book/enginestore.h"

#include <span>

#include "book/files.h"
#include "logbook/easa.h"
#include "logbook/logbookfiles.h"
#include "platform/platform.h"

namespace book {

namespace {

// Widens a kept 32-bit epoch time to the entry's 64-bit field; an unset time stays unset.
std::optional<std::int64_t> epoch(const std::optional<std::uint32_t>& time) {
    if (!time) return std::nullopt;
    return std::int64_t{*time};
}

// Copies one row into an entry; the Hobbs readings are left for addHobbs, which needs the
// database.
logbook::LogbookEntry entryOf(const FlightRow& flight, const FlightIdents& ident) {
    logbook::LogbookEntry entry;
    entry.key = flight.key;
    // The aircraft is named by the first non-empty of registration, name and device: a logger with
    // no registration but the name "Cub" is listed as Cub.
    entry.aircraftId = !flight.registration.empty() ? flight.registration
                       : !flight.name.empty()       ? flight.name
                                                    : flight.device;
    entry.aircraftClass = flight.aircraftClass;
    entry.tailwheel = flight.tailwheel;
    // Each end pairs the ident found for it with the place text, which is empty when the flight
    // has no place there.
    entry.from = {ident.takeoff, flight.takeoffPlace.value_or("")};
    entry.to = {ident.landing, flight.landingPlace.value_or("")};
    entry.engineStart = epoch(flight.engineStart);
    entry.out = epoch(flight.firstMovement);
    entry.off = epoch(flight.takeoff);
    entry.on = epoch(flight.landing);
    entry.in = epoch(flight.finalRest);
    entry.engineStop = epoch(flight.engineStop);
    entry.flightTime_s = flight.flight_time_s;
    entry.nightTime_s = flight.night_time_s;
    entry.takeoffs = flight.takeoffs;
    entry.takeoffsNight = flight.takeoffs_night;
    entry.landings = flight.landings;
    entry.landingsNight = flight.landings_night;
    entry.fullStops = flight.full_stop_landings;
    entry.fullStopsNight = flight.full_stop_landings_night;
    entry.takeoffsCurrencyNight = flight.takeoffs_currency_night;
    entry.fullStopsCurrencyNight = flight.full_stop_landings_currency_night;
    entry.pilot = flight.pilot();
    // A role text that roleOf does not know falls back to pilot in command.
    entry.role = logbook::roleOf(flight.role()).value_or(logbook::Role::Pic);
    // With no note the entry keeps its default remarks; a note without remarks gives an empty
    // text.
    if (flight.note) entry.remarks = flight.note->remarks.value_or("");
    entry.addedByHand = flight.byHand;
    return entry;
}

} // namespace

// entries[k] must be the entry of flights[k], as logbookEntries builds them. Each logger's meter
// readings and engine runs are loaded for its first flight that needs them, then kept in the map
// for its later flights.
void addHobbs(Database& db, const std::vector<FlightRow>& flights,
              std::vector<logbook::LogbookEntry>& entries) {
    // Each logger's meter readings and engine runs, read once.
    std::map<std::int64_t,
             std::pair<std::vector<logbook::MeterAnchor>, std::vector<logbook::EngineRun>>>
        meters;
    for (std::size_t k = 0; k < flights.size(); ++k) {
        const FlightRow& flight = flights[k];
        // Flights entered by hand, and flights without both an engine start and stop, get no Hobbs
        // figures.
        if (flight.byHand || !flight.engineStart || !flight.engineStop) continue;
        auto found = meters.find(flight.logger);
        if (found == meters.end())
            found = meters
                        .emplace(flight.logger, std::pair(loadMeterReadings(db, flight.logger),
                                                          loadEngineRuns(db, flight.logger)))
                        .first;
        const auto& [anchors, runs] = found->second;
        if (anchors.empty()) continue; // the meter was never read: no Hobbs figures
        entries[k].hobbsStart_h = logbook::engineHoursAt(anchors, runs, *flight.engineStart);
        entries[k].hobbsEnd_h = logbook::engineHoursAt(anchors, runs, *flight.engineStop);
    }
}

std::vector<logbook::LogbookEntry> logbookEntries(Database& db,
                                                  const std::vector<FlightRow>& flights,
                                                  const std::vector<FlightIdents>& idents) {
    std::vector<logbook::LogbookEntry> entries;
    // When `idents` is shorter than `flights`, the remaining entries get default idents.
    for (std::size_t k = 0; k < flights.size(); ++k)
        entries.push_back(entryOf(flights[k], k < idents.size() ? idents[k] : FlightIdents{}));
    addHobbs(db, flights, entries);
    return entries;
}

// Any other format text, not only "easa", gives the EASA CSV.
std::string logbookFile(const std::string& format,
                        const std::vector<logbook::LogbookEntry>& entries) {
    if (format == "foreflight") return logbook::foreflightFile(entries);
    if (format == "myflightbook") return logbook::myflightbookCsv(entries);
    return logbook::easaCsv(entries);
}

int deliver(const std::string& text, const std::string& path, std::FILE* out, std::FILE* err) {
    // An empty path writes to `out` and reports success.
    if (path.empty()) {
        std::fputs(text.c_str(), out);
        return 0;
    }
    // writeFileSafely returns 0 on success, else an error code that platform::errorText turns into
    // the message.
    const int written = writeFileSafely(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (written == 0) return 0;
    std::fprintf(err, "kvbook: cannot write %s: %s\n", path.c_str(),
                 platform::errorText(written).c_str());
    return 1;
}

} // namespace book
