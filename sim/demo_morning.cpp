// SPDX-License-Identifier: GPL-2.0-or-later
// The aircraft logger's demo log: a microlight pilot's Saturday morning at Popham (EGHP), three
// circuits, a passenger flown to Sandown (EGHN) and back, refuelling, and the taxi to the hangar.
#include <vector>

#include "sim/demo_aircraft.h"
#include "sim/sim.h"

namespace sim {

namespace {

using demo::Aircraft;
using demo::finalFix;
using demo::fromLatLon;
using demo::Landing;
using demo::Runway;
using demo::Waypoint;

constexpr std::uint32_t MASTER_ON = 1749880710;     // 2025-06-14 05:58:30 UTC, 06:58:30 local
constexpr std::uint32_t BACK_TO_PLANE = 1749887700; // 07:55 UTC, after coffee at Sandown
constexpr unsigned REFUELLING_S = 420;

// Popham's left-hand circuit for runway 26 at 1000 ft above the field: the climb-out, crosswind,
// downwind and base legs to the start of the final approach.
std::vector<Waypoint> circuit(const Runway& r) {
    const double field = r.elevation();
    return {{r.at(1800, 0), field + 150, 95},
            {r.at(2100, 1100), field + 300, 100},
            {r.at(-1900, 1100), field + 280, 110},
            finalFix(r, 1525, 90)};
}

void runUpAndLineUp(Aircraft& a, const Runway& r, std::vector<demo::Vec> toHold, bool full) {
    a.taxi(toHold);
    if (full) {
        a.runUp();
    } else {
        a.wait(10, 3800);
        a.wait(10, 1800);
    }
    a.taxi({r.at(-r.length / 2 - 15, -8), r.at(-r.length / 2 + 10, 0)});
    a.turnTo(r.heading);
    a.takeOff(r);
}

void stopAndSwitchOff(Aircraft& a) {
    a.wait(20, 1900);
    a.stopEngine();
    a.wait(40);
    a.masterOff();
}

struct Morning {
    std::vector<std::uint8_t> log = std::vector<std::uint8_t>(LOG_SIZE, 0xFF);
    DemoPlan plan;
};

// The places of the morning, in metres from Popham's reference point.
struct Places {
    Runway popham{&DEMO_POPHAM, {0, 0}, 260, 870};
    Runway sandown{&DEMO_SANDOWN, fromLatLon(DEMO_SANDOWN.lat, DEMO_SANDOWN.lon), 230, 880};
    demo::Vec east = fromLatLon(51.00, -1.20);   // east of Winchester
    demo::Vec solent = fromLatLon(50.80, -1.21); // over the Solent
};

// Warm-up, run-up and three circuits; at the clubhouse the engine stops while a passenger boards.
void circuits(Aircraft& a, const Places& at) {
    const Runway& popham = at.popham;
    a.masterOn();
    a.wait(40);
    a.startEngine();
    a.wait(330, 2200);
    runUpAndLineUp(a, popham, {popham.at(120, -60), popham.at(-430, -60), popham.at(-470, -45)},
                   true);
    for (int i = 0; i < 3; ++i) {
        a.fly(circuit(popham), popham.heading);
        a.land(popham, i < 2 ? Landing::TouchAndGo : Landing::FullStop);
    }
    a.taxi({popham.at(180, -30), popham.at(150, -60), popham.at(60, -110)});
    a.wait(30, 1900);
    a.stopEngine();
    a.wait(270);
}

// With the passenger to Sandown, straight in to runway 23; the logger is off over coffee.
void toSandown(Aircraft& a, const Places& at) {
    const Runway& popham = at.popham;
    const Runway& sandown = at.sandown;
    a.startEngine();
    a.wait(60, 2000);
    runUpAndLineUp(a, popham, {popham.at(-430, -60), popham.at(-470, -45)}, false);
    a.fly({{popham.at(1500, 0), popham.elevation() + 200, 95},
           {at.east, 550, 135},
           {at.solent, 550, 135},
           finalFix(sandown, 2600, 95)},
          sandown.heading);
    a.land(sandown, Landing::FullStop);
    a.taxi({sandown.at(150, 20), sandown.at(120, 90)});
    stopAndSwitchOff(a);
    a.pause(BACK_TO_PLANE - a.time());
}

// Back to Popham, joining its circuit downwind, to the fuel pump.
void backToPopham(Aircraft& a, const Places& at) {
    const Runway& popham = at.popham;
    const Runway& sandown = at.sandown;
    a.masterOn();
    a.wait(30);
    a.startEngine();
    a.wait(300, 2300); // the oil warms again to 50 C
    runUpAndLineUp(a, sandown, {sandown.at(100, 45), sandown.at(-430, 45), sandown.at(-470, 30)},
                   true);
    a.fly({{sandown.at(1600, 0), sandown.elevation() + 250, 95},
           {at.solent, 550, 140},
           {at.east, 550, 140},
           {popham.at(600, 1100), popham.elevation() + 300, 110},
           {popham.at(-1900, 1100), popham.elevation() + 280, 110},
           finalFix(popham, 1525, 90)},
          popham.heading);
    a.land(popham, Landing::FullStop);
    a.taxi({popham.at(180, -30), popham.at(150, -60), popham.at(140, -115)});
    stopAndSwitchOff(a);
}

// Refuelled with the logger off, then an engine run without take-off: the taxi to the hangar.
void toTheHangar(Aircraft& a, const Places& at) {
    a.pause(REFUELLING_S);
    a.refuel(96);
    a.masterOn();
    a.wait(20);
    a.startEngine();
    a.wait(40, 2000);
    a.taxi({at.popham.at(200, -130), at.popham.at(220, -165)});
    stopAndSwitchOff(a);
}

const Morning& morning() {
    static const Morning built = [] {
        Morning m;
        const Places at;
        Aircraft aircraft(m.log, m.plan, DEMO_POPHAM, at.popham.at(200, -140), 170, MASTER_ON - 1);
        circuits(aircraft, at);
        toSandown(aircraft, at);
        backToPopham(aircraft, at);
        toTheHangar(aircraft, at);
        return m;
    }();
    return built;
}

} // namespace

std::vector<std::uint8_t> demoLog() {
    return morning().log;
}

const DemoPlan& demoPlan() {
    return morning().plan;
}

} // namespace sim
