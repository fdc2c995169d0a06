// SPDX-License-Identifier: GPL-2.0-or-later
// The aircraft classes and their ForeFlight codes.
#include "logbook/aircraftclass.h"

#include <array>

namespace logbook {

namespace {

// ForeFlight's aircraft table takes its own codes for category, class, gear and engine; a logger
// flies in light aircraft, so a piston engine and fixed gear are the defaults of each class.
constexpr std::array kClasses{
    AircraftClass{"ASEL", "aeroplane, single engine, land", "airplane",
                  "airplane_single_engine_land", "fixed_tricycle", "Piston", false},
    AircraftClass{"AMEL", "aeroplane, multi-engine, land", "airplane", "airplane_multi_engine_land",
                  "fixed_tricycle", "Piston", true},
    AircraftClass{"ASES", "aeroplane, single engine, sea", "airplane", "airplane_single_engine_sea",
                  "floats", "Piston", false},
    AircraftClass{"AMES", "aeroplane, multi-engine, sea", "airplane", "airplane_multi_engine_sea",
                  "floats", "Piston", true},
    // The class ratings of EASA licences, under their own names: the same codes as above.
    AircraftClass{"SEP", "single-engine piston aeroplane, land (EASA class rating)", "airplane",
                  "airplane_single_engine_land", "fixed_tricycle", "Piston", false},
    AircraftClass{"MEP", "multi-engine piston aeroplane, land (EASA class rating)", "airplane",
                  "airplane_multi_engine_land", "fixed_tricycle", "Piston", true},
    AircraftClass{"TMG", "touring motor glider (EASA class rating)", "glider", "glider",
                  "fixed_tailwheel", "Piston", false},
    AircraftClass{"glider", "glider or sailplane", "glider", "glider", "fixed_tailwheel",
                  "Non-Power", false},
    AircraftClass{"motor-glider", "touring motor glider", "glider", "glider", "fixed_tailwheel",
                  "Piston", false},
    AircraftClass{"microlight", "three-axis microlight aeroplane, land", "airplane",
                  "airplane_single_engine_land", "fixed_tricycle", "Piston", false},
    AircraftClass{"weight-shift", "weight-shift microlight (trike), land", "weight_shift_control",
                  "weight_shift_control_land", "fixed_tricycle", "Piston", false},
    AircraftClass{"powered-parachute", "powered parachute, land", "powered_parachute",
                  "powered_parachute_land", "fixed_tricycle", "Piston", false},
    AircraftClass{"gyroplane", "gyroplane (autogyro)", "rotorcraft", "rotorcraft_gyroplane",
                  "fixed_tricycle", "Piston", false},
    AircraftClass{"helicopter", "helicopter", "rotorcraft", "rotorcraft_helicopter", "skids",
                  "Piston", false},
};

} // namespace

// A view of the constant table, in table order; it is valid for the whole program.
std::span<const AircraftClass> aircraftClasses() {
    return kClasses;
}

// An exact, case-sensitive comparison of names: "asel" finds nothing. The returned pointer points
// into the static table and never dangles.
const AircraftClass* findAircraftClass(std::string_view name) {
    for (const AircraftClass& aircraftClass : kClasses)
        if (aircraftClass.name == name) return &aircraftClass;
    return nullptr;
}

// ", " goes before every name except the first, so the result is "ASEL, AMEL, …, helicopter" with
// no trailing separator; it comes out in table order.
std::string aircraftClassNames() {
    std::string names;
    for (const AircraftClass& aircraftClass : kClasses) {
        if (!names.empty()) names += ", ";
        names += aircraftClass.name;
    }
    return names;
}

// Only the fixed_tricycle gear changes, and only when tailwheel is set: a tailwheel microlight
// gets fixed_tailwheel. Floats, skids and the gliders' fixed_tailwheel are returned unchanged, so
// a tailwheel seaplane keeps floats.
std::string_view foreflightGear(const AircraftClass& aircraftClass, bool tailwheel) {
    if (tailwheel && aircraftClass.gear == "fixed_tricycle") return "fixed_tailwheel";
    return aircraftClass.gear;
}

} // namespace logbook
