// SPDX-License-Identifier: GPL-2.0-or-later
// The logbook figures of a flight: engine and air switches driven by runs of point records.
#include "logbook/flightlog.h"

namespace logbook {

FlightLogBuilder::FlightLogBuilder(LoggerKind kind, double takeoffSpeedKmh)
    : kind_(kind), takeoffSpeed_(takeoffSpeedKmh) {}

void FlightLogBuilder::step(Switch& s, const FlightEvent& at, bool meetsOn, bool meetsOff,
                            std::uint32_t onLasting, std::uint32_t offLasting,
                            std::uint32_t interval, bool broken) {
    if (broken) {
        s.runOpen = false;
    } else if (s.on) {
        s.countedOn += interval;
    }
    if (!(s.on ? meetsOff : meetsOn)) {
        s.runOpen = false;
        return;
    }
    if (!s.runOpen) {
        s.runOpen = true;
        s.runStart = at;
    }
    // The switch happens at the run's first record: the run's own intervals (none of them broken)
    // move from one side of the account to the other.
    const std::uint32_t span = at.time - s.runStart.time;
    if (span < (s.on ? offLasting : onLasting)) return;
    if (!s.on) {
        s.on = true;
        if (!s.firstOn) s.firstOn = s.runStart;
        s.countedOn += span;
    } else {
        s.on = false;
        s.lastOff = s.runStart;
        ++s.offs;
        s.countedOn -= span;
    }
    s.runOpen = false;
}

void FlightLogBuilder::add(std::uint32_t time, const records::KVdata& point) {
    const FlightEvent at{time, point.lat, point.lon};
    const std::uint32_t interval = started_ ? time - last_.time : 0;
    const bool broken = started_ && interval > LOGBOOK_RECORDING_BOUND_S;
    const bool running = point.RPM >= ENGINE_ON_RPM;
    step(engine_, at, running, !running, ENGINE_ON_S, ENGINE_OFF_S, interval, broken);
    if (kind_ == LoggerKind::Aircraft) {
        const double speed = point.speed;
        step(air_, at, speed >= takeoffSpeed_, speed < takeoffSpeed_ / 2, TAKEOFF_S, LANDING_S,
             interval, broken);
    }
    started_ = true;
    last_ = at;
}

FlightLog FlightLogBuilder::result() const {
    FlightLog log;
    log.engineStart = engine_.firstOn;
    log.engineStop = engine_.on ? std::optional<FlightEvent>(last_) : engine_.lastOff;
    log.engineTime_s = engine_.countedOn;
    if (kind_ != LoggerKind::Aircraft) return log;
    log.takeoff = air_.firstOn;
    log.landings = air_.offs + (air_.on ? 1U : 0U);
    log.landing = air_.on ? std::optional<FlightEvent>(last_) : air_.lastOff;
    log.landingSeen = !air_.on;
    log.airTime_s = air_.countedOn;
    return log;
}

} // namespace logbook
