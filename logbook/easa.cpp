// SPDX-License-Identifier: GPL-2.0-or-later
// The EASA logbook's figures and its CSV.
#include "logbook/easa.h"

#include "logbook/aircraftclass.h"
#include "logbook/filetext.h"
#include "logbook/logbookfiles.h"

namespace logbook {

// Adds field by field, every column including FSTD time. It builds the page, previous and running
// totals of the printed pages.
EasaFigures& EasaFigures::operator+=(const EasaFigures& other) {
    singlePilotSe_s += other.singlePilotSe_s;
    singlePilotMe_s += other.singlePilotMe_s;
    multiPilot_s += other.multiPilot_s;
    total_s += other.total_s;
    landingsDay += other.landingsDay;
    landingsNight += other.landingsNight;
    night_s += other.night_s;
    ifr_s += other.ifr_s;
    pic_s += other.pic_s;
    copilot_s += other.copilot_s;
    dual_s += other.dual_s;
    instructor_s += other.instructor_s;
    fstd_s += other.fstd_s;
    return *this;
}

EasaFigures easaFigures(const LogbookEntry& entry) {
    EasaFigures figures;
    const std::int64_t time = entry.flightTime_s;
    // A class that is not found, or not set, puts the time in the single-engine column.
    // Multi-pilot, IFR, co-pilot and FSTD times are never set here, so they stay zero for a
    // flight.
    const AircraftClass* aircraftClass = findAircraftClass(entry.aircraftClass);
    if (aircraftClass && aircraftClass->multiEngine) {
        figures.singlePilotMe_s = time;
    } else {
        figures.singlePilotSe_s = time;
    }
    figures.total_s = time;
    // Day landings are the rest of all landings: 5 landings of which 2 are at night give 3 day
    // landings and 2 night landings.
    figures.landingsDay = entry.landings - entry.landingsNight;
    figures.landingsNight = entry.landingsNight;
    figures.night_s = entry.nightTime_s;
    // The PIC column follows the role test, while dual and instructor each add their own column,
    // so a role counted as PIC that is also Instructor puts the same time in both.
    if (isPilotInCommand(entry.role)) figures.pic_s = time;
    if (entry.role == Role::Dual) figures.dual_s = time;
    if (entry.role == Role::Instructor) figures.instructor_s = time;
    return figures;
}

// Built once on first call. The 24 names are in the order easaRow and easaTotalsRow fill their
// fields, and the page code sizes blank rows by this count.
const std::vector<std::string>& easaColumns() {
    static const std::vector<std::string> columns{"Date",
                                                  "Departure Place",
                                                  "Departure Time",
                                                  "Arrival Place",
                                                  "Arrival Time",
                                                  "Aircraft Make Model Variant",
                                                  "Aircraft Registration",
                                                  "Single-Pilot Time SE",
                                                  "Single-Pilot Time ME",
                                                  "Multi-Pilot Time",
                                                  "Total Time of Flight",
                                                  "Name of PIC",
                                                  "Landings Day",
                                                  "Landings Night",
                                                  "Night Time",
                                                  "IFR Time",
                                                  "PIC Time",
                                                  "Co-Pilot Time",
                                                  "Dual Time",
                                                  "Instructor Time",
                                                  "FSTD Date",
                                                  "FSTD Type",
                                                  "FSTD Total Time",
                                                  "Remarks and Endorsements"};
    return columns;
}

namespace {

// The figures' columns of a row, from "Single-Pilot Time SE" to "Instructor Time", with the name
// of the PIC at its place.
void appendFigures(std::vector<std::string>& fields, const EasaFigures& figures,
                   const std::string& pic) {
    // Writes 13 fields after the 7 leading ones: four times, the PIC name, two landing counts and
    // six times, so they land in columns 7 to 19. easaTotalsRow treats an empty field among these
    // as a zero sum.
    for (const std::int64_t time :
         {figures.singlePilotSe_s, figures.singlePilotMe_s, figures.multiPilot_s, figures.total_s})
        fields.push_back(hoursMinutesText(time, true));
    fields.push_back(pic);
    fields.push_back(countText(figures.landingsDay, true));
    fields.push_back(countText(figures.landingsNight, true));
    for (const std::int64_t time : {figures.night_s, figures.ifr_s, figures.pic_s,
                                    figures.copilot_s, figures.dual_s, figures.instructor_s})
        fields.push_back(hoursMinutesText(time, true));
}

} // namespace

std::vector<std::string> easaRow(const LogbookEntry& entry) {
    // Block times are preferred: departure is the out time, else the take-off time, and arrival is
    // the in time, else the landing time.
    const std::optional<std::int64_t> departure = entry.out ? entry.out : entry.off;
    const std::optional<std::int64_t> arrival = entry.in ? entry.in : entry.on;
    std::string aircraft = entry.make;
    // The model is joined with a space only when a make precedes it, so a model alone carries no
    // leading space.
    if (!entry.model.empty()) aircraft += (aircraft.empty() ? "" : " ") + entry.model;
    // AMC1 FCL.050: the PIC's name, or SELF when the holder was PIC.
    std::string pic;
    // Left empty for roles not counted as PIC. Otherwise it holds the recorded pilot, or SELF when
    // none was recorded.
    if (isPilotInCommand(entry.role)) pic = entry.pilot.empty() ? "SELF" : entry.pilot;
    // Columns 0 to 6: date, departure place and time, arrival place and time, aircraft and
    // registration.
    std::vector<std::string> fields{
        dateText(departure, true), entry.from.shown(),       clockText(departure, true),
        entry.to.shown(),          clockText(arrival, true), aircraft,
        entry.aircraftId};
    appendFigures(fields, easaFigures(entry), pic);
    // FSTD date, type and total time stay empty on a flight row, and the remarks close the row at
    // 24 fields.
    fields.insert(fields.end(), {"", "", "", entry.remarks});
    return fields;
}

std::vector<std::string> easaTotalsRow(const std::string& label, const EasaFigures& totals) {
    // The label and six empty fields fill columns 0 to 6, matching the seven leading fields of a
    // flight row.
    std::vector<std::string> fields{label, "", "", "", "", "", ""};
    appendFigures(fields, totals, "");
    // Sums are written even where zero: a totals row names every figure.
    for (std::size_t k = 7; k < fields.size(); ++k)
        if (k != 11 && fields[k].empty()) fields[k] = (k == 12 || k == 13) ? "0" : "0:00";
    // Unlike flight rows, the FSTD total is written, while its date, type and the remarks stay
    // empty, giving 24 fields again.
    fields.insert(fields.end(), {"", "", hoursMinutesText(totals.fstd_s), ""});
    return fields;
}

std::string easaCsv(std::span<const LogbookEntry> entries) {
    std::string out;
    appendCsvRow(out, easaColumns());
    for (const LogbookEntry& entry : entries)
        if (inPilotLogbook(entry)) appendCsvRow(out, easaRow(entry));
    return out;
}

} // namespace logbook
