// SPDX-License-Identifier: GPL-2.0-or-later
// What the demo logs hold, as the pilot and the driver did it: the numbers each log was made with,
// for tests that check what the programs find in them, and for the demo's places file.
//
// The aircraft logger's demo log (demoLog() in sim.h) is a Saturday morning of a microlight pilot
// at Popham (EGHP), recorded once a second: engine start and warm-up, taxi and run-up, three
// circuits on runway 26 (two touch-and-goes, then a full stop), an engine stop at the clubhouse
// while a passenger boards, a cross-country to Sandown on the Isle of Wight (EGHN), a coffee stop
// there with the logger off, the flight back, an engine stop at the fuel pump, and after
// refuelling an engine run without take-off to the hangar. The vehicle logger's demo log
// (demoVehicleLog()) is the pilot's car: to the airfield before the flying and home after it.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// An airfield as OurAirports describes it: reference point and elevation.
struct DemoAirfield {
    const char* ident;
    const char* name;
    double lat;
    double lon;
    int elevationFt;
};

inline constexpr DemoAirfield DEMO_POPHAM{"EGHP", "Popham Airfield", 51.193901, -1.234720, 550};
inline constexpr DemoAirfield DEMO_SANDOWN{"EGHN", "Sandown Airport", 50.653099, -1.182220, 55};

// One flight as a pilot signs it: from the first movement to the final rest of one engine run
// that holds a take-off. Times are UTC seconds of the records where each thing happened: the
// first record with the engine running, the first moving, the first in the air after each
// take-off run, the first on the ground at each touchdown, the first at rest, and the first with
// the engine stopped.
struct DemoFlight {
    const DemoAirfield* from = nullptr;
    const DemoAirfield* to = nullptr;
    std::uint32_t engineStart = 0;
    std::uint32_t firstMovement = 0;
    std::vector<std::uint32_t> takeoffs;
    std::vector<std::uint32_t> touchAndGoes;
    std::vector<std::uint32_t> fullStops;
    std::uint32_t finalRest = 0;
    std::uint32_t engineStop = 0;
};

// An engine run without a take-off (taxi, run-up, ground test).
struct DemoGroundRun {
    const DemoAirfield* at = nullptr;
    std::uint32_t engineStart = 0;
    std::uint32_t engineStop = 0;
};

// A stretch during which the logger was switched on and recorded, first and last point record.
struct DemoRecording {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct DemoPlan {
    std::vector<DemoFlight> flights;
    std::vector<DemoGroundRun> groundRuns;
    std::vector<DemoRecording> recordings; // master switch on to master switch off
};

// The aircraft logger's morning as demoLog() records it.
const DemoPlan& demoPlan();

// The car's drives as demoVehicleLog() records them: one recording per drive.
const std::vector<DemoRecording>& demoDrives();

// The vehicle logger's demo log (LOG_SIZE bytes, the rest of the memory erased).
std::vector<std::uint8_t> demoVehicleLog();

} // namespace sim
