// SPDX-License-Identifier: GPL-2.0-or-later
// What kvtrips prints: the table of trips for people, or one JSON object for scripts.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "records/time.h"
#include "records/trip.h"

namespace exports {

// Prints a line per readable input, then a line per trip with its figures rounded for reading and
// a line of the files written for it; "No trip found." when there is none. Times are shown by
// `clock`.
void printTable(std::FILE* out, const std::vector<records::InputFile>& inputs,
                const std::vector<records::Trip>& trips, records::LocalClock& clock);

// Prints {"version": 1, "inputs": [...], "trips": [...], "report": ...} and a newline; "report" is
// `report`'s path when a report was written, else null. Every string is valid UTF-8 (bytes of a
// name that are not are replaced by U+FFFD). Returns false when writing failed.
bool printJson(std::FILE* out, const std::vector<records::InputFile>& inputs,
               const std::vector<records::Trip>& trips, records::LocalClock& clock,
               const std::optional<std::string>& report);

} // namespace exports
