// SPDX-License-Identifier: GPL-2.0-or-later
// The demo's microlight second by second: a Rotax-like engine, a pilot who flies by the book, and
// the logger that records them.
#include "sim/demo_aircraft.h"

#include <algorithm>

namespace sim::demo {

namespace {

// Multiplying a speed in km/h by this gives m/s.
constexpr double KMH = 1 / 3.6;   // m/s in a km/h
constexpr double ROTATE_KMH = 65; // the lift-off speed
constexpr double TAXI_KMH = 15;
constexpr double TURN_RATE = 6; // degrees a second in the air
constexpr double TANK_LITRES = 65;
constexpr std::uint32_t MORNING = 1749880800; // 2025-06-14 06:00 UTC
constexpr std::uint16_t BATTERY_MV = 12500;
constexpr std::uint16_t CHARGING_MV = 13900; // the engine's generator charges the battery
// Every stepping loop below stops after this many seconds, even if its goal is never reached.
constexpr unsigned STEP_LIMIT = 4 * 3600;    // no leg takes this long; a bound against loops

double toward(double value, double target, double step) {
    // Moves by at most `step` and never overshoots. toward(10, 12, 3) = 12.
    return value < target ? std::min(target, value + step) : std::max(target, value - step);
}

double turned(double heading, double target, double rate) {
    // wrap180 picks the shorter way round. From 350 toward 10 at rate 6, the difference of 20 is
    // clamped to 6, giving 356; the result stays in [0, 360).
    const double h = heading + std::clamp(wrap180(target - heading), -rate, rate);
    return h < 0 ? h + 360 : (h >= 360 ? h - 360 : h);
}

// Litres an hour at `rpm`: about 5 at idle, 24 at full power.
double fuelFlow(double rpm) {
    // At 1900 rpm this gives 1.5 + 2.71 ≈ 4.2 l/h. At 5500 rpm it gives ≈ 24.2 l/h.
    return 1.5 + 0.00000075 * rpm * rpm;
}

// The power the pilot sets for a speed and a climb or descent.
double powerFor(double kmh, double vario) {
    // At 100 km/h level this gives 4200 rpm. Climbing at 2 m/s it gives 4900.
    return std::clamp(2200 + 20 * kmh + 350 * vario, 1900.0, 5500.0);
}

template <typename T> T rounded(double value) {
    return static_cast<T>(std::lround(value));
}

} // namespace

Waypoint finalFix(const Runway& runway, double distance, double speedKmh) {
    const double aim = -runway.length / 2 + AIM_PAST_THRESHOLD_M;
    // The fix lies `distance` before the aiming point on the centre line, distance / 8 above the
    // runway. At 800 m that is 100 m up.
    return {runway.at(aim - distance, 0), runway.elevation() + distance / GLIDE_RATIO, speedKmh};
}

Aircraft::Aircraft(std::vector<std::uint8_t>& log, DemoPlan& plan, const DemoAirfield& field,
                   Vec at, double heading, std::uint32_t time)
    : writer_(log), plan_(plan), field_(&field), time_(time), at_(at), heading_(heading),
      height_(metresOfFeet(field.elevationFt)) {}

void Aircraft::masterOn() {
    master_ = true;
    // The next step advances time before recording, so the first point falls at time_ + 1. There
    // the `on` count in record starts at 0.
    recordingSince_ = time_ + 1;
    writer_.status(time_, EVENT_POWER_ON, BATTERY_MV);
    plan_.recordings.push_back({time_ + 1, 0});
}

void Aircraft::masterOff() {
    master_ = false;
    // Needs a previous masterOn, whose entry this closes.
    plan_.recordings.back().last = time_;
    // One second after the last point, which carries time_.
    writer_.status(time_ + 1, EVENT_POWER_OFF, BATTERY_MV);
}

// Neither moves the aircraft nor records, even with the master on. Only time, temperatures and
// fuel change.
void Aircraft::pause(unsigned seconds) {
    for (unsigned s = 0; s < seconds; ++s) {
        ++time_;
        warmEngine();
    }
}

void Aircraft::wait(unsigned seconds, double rpm) {
    for (unsigned s = 0; s < seconds; ++s)
        step({0, 1, heading_, 0, 0, rpm});
}

void Aircraft::startEngine() {
    engine_ = true;
    rpm_ = 1400;
}

void Aircraft::stopEngine() {
    engine_ = false;
    rpm_ = 0;
}

void Aircraft::taxi(const std::vector<Vec>& route) {
    Vec from = at_;
    for (std::size_t i = 0; i < route.size(); ++i) {
        const Vec to = route[i];
        const bool last = i + 1 == route.size();
        for (unsigned n = 0; n < STEP_LIMIT; ++n) {
            const Vec ahead = to - at_;
            // A non-positive dot product with the leg's direction means the point lies behind, so
            // an overshoot also ends the leg.
            const bool passed = dot(ahead, to - from) <= 0;
            if (!last && (length(ahead) < 6 || passed)) break;
            // The last point ends only once the aircraft has stopped there. Points before it just
            // need to be reached or passed while moving.
            if (last && speed_ == 0 && (length(ahead) < 3 || passed)) break;
            const double course = bearingOf(at_, to);
            double speed = TAXI_KMH * KMH;
            if (last)
                speed = length(ahead) < 3 ? 0 : std::min(speed, std::sqrt(1.4 * length(ahead)));
            // Sharp turns are made almost on the spot.
            if (std::abs(wrap180(course - heading_)) > 60) speed = std::min(speed, 0.3);
            step({speed, 0.8, course, 25, 0, speed > speed_ + 0.2 ? 2600.0 : 2000.0});
        }
        from = to;
    }
}

void Aircraft::turnTo(double heading) {
    for (unsigned n = 0; n < STEP_LIMIT && std::abs(wrap180(heading - heading_)) > 0.5; ++n)
        step({0, 1, heading, 20, 0, 2100});
}

void Aircraft::runUp() {
    // Pairs of {seconds, rpm}: 47 seconds in all, ending at 1800 rpm.
    const double stages[][2] = {{8, 2500}, {12, 4000}, {5, 3880}, {3, 4000},
                                {5, 3870}, {4, 4000},  {10, 1800}};
    for (const auto& stage : stages)
        wait(static_cast<unsigned>(stage[0]), stage[1]);
}

void Aircraft::takeOff(const Runway& runway) {
    field_ = runway.field;
    for (unsigned n = 0; n < STEP_LIMIT && speed_ < ROTATE_KMH * KMH; ++n)
        step({100 * KMH, speed_ < 8 ? 2.0 : 1.6, runway.heading, 3, 0, 5500});
    airborne_ = true;
    // Picked up by noteEvents at the next recorded point.
    liftedOff_ = true;
}

double Aircraft::steerAlong(Vec from, Vec to) const {
    const double course = bearingOf(from, to);
    const Vec d = unit(course);
    const Vec r = at_ - from;
    // Signed distance from the line through `from` and `to`. Each metre off bends the heading back
    // 0.15°, up to 40°, so 100 m off gives 15°.
    const double rightOfTrack = d.y * r.x - d.x * r.y;
    return course - std::clamp(rightOfTrack * 0.15, -40.0, 40.0);
}

void Aircraft::flyLeg(Vec from, const Waypoint& to, double nextCourse) {
    const double course = bearingOf(from, to.at);
    const double turn = std::min(std::abs(wrap180(nextCourse - course)), 120.0);
    for (unsigned n = 0; n < STEP_LIMIT; ++n) {
        const double remaining = dot(to.at - at_, unit(course));
        const double radius = speed_ / (TURN_RATE * PI / 180);
        // Starts the turn r·tan(turn / 2) before the point, so it rolls out on the next leg. At 25
        // m/s the radius is ≈ 239 m, and a 90° turn starts 239 m early; a last leg without
        // exitCourse has turn 0, so the leg ends 1 m out.
        if (remaining <= std::max(radius * sinDeg(turn / 2) / cosDeg(turn / 2), 1.0)) return;
        double vario = (to.altitude - height_) / 8;
        if (to.altitude < height_)
            vario = (to.altitude - height_) * std::max(speed_, 10.0) / std::max(remaining, 50.0);
        vario = std::clamp(vario, -3.5, 3.5);
        step({to.speedKmh * KMH, 0.6, steerAlong(from, to.at), TURN_RATE, vario,
              powerFor(to.speedKmh, vario)});
    }
}

void Aircraft::fly(const std::vector<Waypoint>& route, std::optional<double> exitCourse) {
    Vec from = at_;
    for (std::size_t i = 0; i < route.size(); ++i) {
        const bool last = i + 1 == route.size();
        const double course = bearingOf(from, route[i].at);
        const double next =
            last ? exitCourse.value_or(course) : bearingOf(route[i].at, route[i + 1].at);
        flyLeg(from, route[i], next);
        from = route[i].at;
    }
}

void Aircraft::land(const Runway& runway, Landing kind) {
    field_ = runway.field;
    landingKind_ = kind;
    const double ground = runway.elevation();
    const Vec aim = runway.at(-runway.length / 2 + AIM_PAST_THRESHOLD_M, 0);
    const Vec farBack = runway.at(-runway.length / 2 - 5000, 0);
    const Vec end = runway.at(runway.length / 2, 0);
    for (unsigned n = 0; n < STEP_LIMIT && airborne_; ++n) {
        const double above = height_ - ground;
        // Below 8 m the sink rate is 0.3 × height, at least 0.4 m/s. It shrinks as the ground
        // nears, until step reports touchdown.
        double vario = -std::max(0.4, above * 0.3); // the flare
        double kmh = 62;
        if (above > 8) {
            const double path =
                ground + std::max(dot(aim - at_, unit(runway.heading)), 0.0) / GLIDE_RATIO;
            // Sinks at speed / 8 to hold the glide path, plus 0.2 m/s for each metre off it.
            vario = -speed_ / GLIDE_RATIO + (path - height_) * 0.2;
            kmh = 85;
        }
        step({kmh * KMH, 0.6, steerAlong(farBack, end), TURN_RATE, std::clamp(vario, -4.5, 0.5),
              above > 8 ? 2600.0 : 1800.0});
    }
    if (kind == Landing::TouchAndGo) {
        for (int s = 0; s < 6; ++s)
            step({50 * KMH, 0.7, runway.heading, 3, 0, 1800});
        takeOff(runway);
        return;
    }
    for (unsigned n = 0; n < STEP_LIMIT && speed_ > TAXI_KMH * KMH; ++n)
        step({TAXI_KMH * KMH - 1, 1.5, runway.heading, 3, 0, 1800});
}

void Aircraft::step(const Controls& c) {
    const double speed0 = speed_;
    const double heading0 = heading_;
    // The values before the step give trapezoid integration. Position moves by the mean speed
    // along the mid heading, and height by the mean vario.
    const double vario0 = vario_;
    speed_ = std::max(0.0, toward(speed_, c.speed, c.accel));
    heading_ = turned(heading_, c.heading, c.turnRate);
    if (airborne_) vario_ = toward(vario_, c.vario, 1.0);
    // Halving the wrapped change keeps the mid heading correct across north: 350 to 10 gives 0,
    // not 180.
    const double track = heading0 + wrap180(heading_ - heading0) / 2;
    at_ = at_ + ((speed0 + speed_) / 2) * unit(track);
    if (airborne_) {
        height_ += (vario0 + vario_) / 2;
        const double ground = metresOfFeet(field_->elevationFt);
        // field_ is the runway's field, set by takeOff and land.
        if (height_ <= ground) {
            height_ = ground;
            vario_ = 0;
            airborne_ = false;
            touchedDown_ = true;
        }
    }
    rpm_ = engine_ ? toward(rpm_, c.rpm, 600) : 0;
    ++time_;
    warmEngine();
    // Recorded after time advances, so each point carries the new second.
    if (master_) record();
}

// Coolant (T1) and oil (T2) follow the power with their own lags and cool toward the outside air
// when the engine stands; the tank empties with the fuel flow.
void Aircraft::warmEngine() {
    const double hours = (static_cast<double>(time_) - MORNING) / 3600;
    // 15.1 °C at MORNING, rising 1.5 °C an hour and falling 6.5 °C per 1000 m of height.
    const double ambient = 15.1 + hours * 1.5 - height_ * 0.0065;
    const double t1Target = engine_ ? 60 + rpm_ * 0.008 : ambient;
    const double t2Target = engine_ ? 45 + rpm_ * 0.009 : ambient;
    // Each second closes 1/180 of the coolant's gap while running and 1/900 while standing. Oil
    // uses 1/420 and 1/1200.
    t1_ += (t1Target - t1_) / (engine_ ? 180 : 900);
    t2_ += (t2Target - t2_) / (engine_ ? 420 : 1200);
    // fuel_ is a percentage of the tank. At 24 l/h it drops ≈ 0.0103 % a second.
    if (engine_) fuel_ -= fuelFlow(rpm_) / 3600 / TANK_LITRES * 100;
}

void Aircraft::record() {
    const LatLon p = toLatLon(at_);
    const double hours = (static_cast<double>(time_) - MORNING) / 3600;
    const std::uint32_t on = time_ - recordingSince_;
    PointFields f;
    f.time = time_;
    f.lat = static_cast<float>(p.lat);
    f.lon = static_cast<float>(p.lon);
    f.speed = rounded<std::uint8_t>(speed_ * 3.6);
    f.altitude = rounded<std::int16_t>(height_);
    f.gpsAltitude = rounded<std::int16_t>(height_ + 4 + random_.between(-2, 2));
    // Rounds to even degrees and wraps 360 to 0. For 359.4, heading / 2 rounds to 180 and 180 %
    // 180 gives 0.
    f.course = static_cast<std::uint16_t>(rounded<unsigned>(heading_ / 2) % 180 * 2);
    // 4 to 7 satellites over the first 20 seconds of recording, then 8 to 12.
    f.satellites = static_cast<std::uint8_t>(on < 20 ? 4 + on / 5 : 8 + random_.next() % 5);
    f.rpm = engine_ ? rounded<std::uint16_t>(rpm_ + random_.between(-20, 20)) : 0;
    f.t1 = rounded<std::int16_t>(t1_);
    f.t2 = rounded<std::int16_t>(t2_);
    f.outside = rounded<std::int8_t>(15.1 + hours * 1.5 - height_ * 0.0065);
    f.fuel = rounded<std::uint8_t>(fuel_);
    f.vario = rounded<std::int16_t>(vario_);
    writer_.point(f, engine_ ? CHARGING_MV : BATTERY_MV);
    noteEvents(f.speed);
}

// The plan takes each engine run with what happened in it: a flight when it held a take-off,
// else a ground run.
void Aircraft::noteEvents(unsigned speedKmh) {
    // Only runs from record, so only points logged with the master on open, change or close an
    // engine run.
    if (engine_ && !run_) {
        run_ = EngineRun{};
        run_->flight.engineStart = time_;
        run_->at = field_;
        restSince_ = 0;
    }
    if (!run_) return;
    DemoFlight& f = run_->flight;
    if (f.firstMovement == 0 && speedKmh >= 5) f.firstMovement = time_;
    if (speedKmh != 0) restSince_ = 0;
    // restSince_ marks when the aircraft last came to rest, and any movement clears it. At engine
    // stop it gives finalRest.
    if (speedKmh == 0 && restSince_ == 0) restSince_ = time_;
    if (liftedOff_) {
        f.takeoffs.push_back(time_);
        if (f.from == nullptr) f.from = field_;
        liftedOff_ = false;
    }
    if (touchedDown_) {
        (landingKind_ == Landing::TouchAndGo ? f.touchAndGoes : f.fullStops).push_back(time_);
        f.to = field_;
        touchedDown_ = false;
    }
    if (engine_) return;
    f.engineStop = time_;
    f.finalRest = restSince_;
    // A run with no take-off goes to groundRuns. Any other run goes to flights.
    if (f.takeoffs.empty()) {
        plan_.groundRuns.push_back({run_->at, f.engineStart, f.engineStop});
    } else {
        plan_.flights.push_back(f);
    }
    run_.reset();
}

} // namespace sim::demo
