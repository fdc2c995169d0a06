// SPDX-License-Identifier: GPL-2.0-or-later
// The demo's microlight and its logger, second by second: what the pilot does (taxi, take off,
// fly to a point, land) moves the aircraft, its engine and its fuel, writes one point record a
// second while the master switch is on, and notes in the plan when each thing happened.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/demo_geometry.h"
#include "sim/demo_plan.h"
#include "sim/demo_records.h"

namespace sim::demo {

// A point to fly to, the altitude (m above sea level) to be at there and the speed to fly.
struct Waypoint {
    Vec at;
    double altitude;
    double speedKmh;
};

enum class Landing { TouchAndGo, FullStop };

// The final approach: metres flown for each metre descended, and where the pilot aims, metres past
// the threshold.
inline constexpr double GLIDE_RATIO = 8;
inline constexpr double AIM_PAST_THRESHOLD_M = 60;

// The point `distance` metres before the aiming point on the extended centre line of `runway`, at
// the glide path's height there.
Waypoint finalFix(const Runway& runway, double distance, double speedKmh);

class Aircraft {
  public:
    // At rest at `at`, facing `heading`, on `field`, the logger off, at `time` (UTC).
    Aircraft(std::vector<std::uint8_t>& log, DemoPlan& plan, const DemoAirfield& field, Vec at,
             double heading, std::uint32_t time);

    void masterOn();
    void masterOff();
    // Time passes with the logger off: the engine cools.
    void pause(unsigned seconds);
    // Time passes at rest, the engine idling at `rpm` when it runs.
    void wait(unsigned seconds, double rpm = 2000);
    void startEngine();
    void stopEngine();
    void refuel(double percent) { fuel_ = percent; }
    std::uint32_t time() const { return time_; }
    // Taxis along `route` and stops at its last point.
    void taxi(const std::vector<Vec>& route);
    // Turns on the spot (a few metres) to `heading`.
    void turnTo(double heading);
    // The run-up before the first take-off of a run: full static power, both magnetos checked.
    void runUp();
    // From the runway's threshold: the take-off run at full power to the lift-off.
    void takeOff(const Runway& runway);
    // Flies `route`, turning onto each next leg early enough to roll out on it; `exitCourse` is
    // the course of the leg that follows the last point, when there is one.
    void fly(const std::vector<Waypoint>& route, std::optional<double> exitCourse = {});
    // From the end of the last leg flown: the final approach to `runway`, the flare and the
    // touchdown, then either the roll and the next take-off run or the roll-out to taxi speed.
    void land(const Runway& runway, Landing kind);

  private:
    struct Controls {
        double speed;    // m/s over the ground
        double accel;    // m/s² at most, either way
        double heading;  // degrees
        double turnRate; // degrees a second at most
        double vario;    // m/s, in the air
        double rpm;
    };
    struct EngineRun {
        DemoFlight flight;
        const DemoAirfield* at = nullptr;
    };

    void step(const Controls& controls);
    void flyLeg(Vec from, const Waypoint& to, double nextCourse);
    void warmEngine();
    void record();
    void noteEvents(unsigned speedKmh);
    double steerAlong(Vec from, Vec to) const;

    RecordWriter writer_;
    DemoPlan& plan_;
    Lcg random_{20250614};
    const DemoAirfield* field_;
    std::uint32_t time_;
    Vec at_;
    double heading_;
    double speed_ = 0;
    double height_;
    double vario_ = 0;
    bool airborne_ = false;
    bool master_ = false;
    bool engine_ = false;
    double rpm_ = 0;
    double t1_ = 14, t2_ = 14;
    double fuel_ = 78;
    std::uint32_t recordingSince_ = 0;
    std::uint32_t restSince_ = 0;
    std::optional<EngineRun> run_;
    Landing landingKind_ = Landing::FullStop;
    bool liftedOff_ = false;
    bool touchedDown_ = false;
};

} // namespace sim::demo
