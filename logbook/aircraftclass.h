// SPDX-License-Identifier: GPL-2.0-or-later
// The aircraft classes a logger's aircraft may be given, and what each means to ForeFlight's
// aircraft table and to the EASA logbook's single-engine and multi-engine columns.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace logbook {

// One class of the list, with ForeFlight's fixed codes for it.
struct AircraftClass {
    std::string_view name;     // what `kvbook device --class` takes
    std::string_view meaning;  // for people: the help text and the manual
    std::string_view category; // ForeFlight's Category ...
    std::string_view klass;    // ... Class ...
    std::string_view gear;     // ... GearType (tricycle; a tailwheel aircraft's differs) ...
    std::string_view engine;   // ... and EngineType
    bool multiEngine;          // the EASA logbook's ME column, else SE
};

// Every class, in the order the help and the manual list them.
std::span<const AircraftClass> aircraftClasses();

// The class named `name` (exactly as listed), or null.
const AircraftClass* findAircraftClass(std::string_view name);

// The names joined by ", ", for an error line and the help.
std::string aircraftClassNames();

// ForeFlight's GearType of a class: its own, or the tailwheel form of a land aircraft's gear.
std::string_view foreflightGear(const AircraftClass& aircraftClass, bool tailwheel);

} // namespace logbook
