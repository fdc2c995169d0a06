// SPDX-License-Identifier: GPL-2.0-or-later
// The pilot logbook of EASA's AMC1 FCL.050: the figures of one row, their sums, and the logbook as
// CSV with the columns of the printed logbook.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "logbook/logbookentry.h"

namespace logbook {

// The columns of the EASA logbook that add up: times in seconds, landings by civil night.
struct EasaFigures {
    std::int64_t singlePilotSe_s = 0;
    std::int64_t singlePilotMe_s = 0;
    std::int64_t multiPilot_s = 0;
    std::int64_t total_s = 0;
    std::int64_t landingsDay = 0;
    std::int64_t landingsNight = 0;
    std::int64_t night_s = 0;
    std::int64_t ifr_s = 0;
    std::int64_t pic_s = 0;
    std::int64_t copilot_s = 0;
    std::int64_t dual_s = 0;
    std::int64_t instructor_s = 0;
    std::int64_t fstd_s = 0;

    EasaFigures& operator+=(const EasaFigures& other);
    bool operator==(const EasaFigures&) const = default;
};

// The figures of one flight: its flight time in the single-pilot column of its class's engines
// (single-engine when the class is not set), in the total and in the pilot-function column of its
// role (pic and solo: PIC; dual: dual; instructor: PIC and instructor); its night time and its
// landings by civil night. A logger's aircraft is flown by one pilot: no multi-pilot time.
EasaFigures easaFigures(const LogbookEntry& entry);

// The header row of the CSV, one name per printed column (or part of a column).
const std::vector<std::string>& easaColumns();

// The fields of one flight's row, in easaColumns()' order: date and times in UTC (the EASA
// logbook's), the date YYYY-MM-DD, times HH:MM, durations H:MM, empty where nothing was flown.
std::vector<std::string> easaRow(const LogbookEntry& entry);

// The fields of a totals row: `label` in the first column, the sums in theirs.
std::vector<std::string> easaTotalsRow(const std::string& label, const EasaFigures& totals);

// The logbook as CSV: the header, a row per flight (passengers' flights left out), no totals.
std::string easaCsv(std::span<const LogbookEntry> entries);

} // namespace logbook
