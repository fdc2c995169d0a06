// SPDX-License-Identifier: GPL-2.0-or-later
// Cutting a trip into legs at engine stops, and reading each leg's take-offs, touchdowns and full
// stops from its ground speed and barometric altitude.
#include "logbook/legs.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace logbook {

namespace {

bool broken(const std::vector<TripPoint>& trip, std::size_t i) {
    return i > 0 && trip[i].time - trip[i - 1].time > LOGBOOK_RECORDING_BOUND_S;
}

FlightEvent eventAt(const TripPoint& point) {
    return {point.time, point.data.lat, point.data.lon};
}

// Metres between two nearby positions (an equirectangular estimate, plenty for 200 m).
double nearbyDistance(const records::KVdata& a, const records::KVdata& b) {
    constexpr double kEarthRadius_m = 6371000.0;
    constexpr double kDegree = std::numbers::pi / 180.0;
    const double dLat = (double{b.lat} - double{a.lat}) * kDegree;
    const double dLon = (double{b.lon} - double{a.lon}) * kDegree *
                        std::cos((double{a.lat} + double{b.lat}) / 2 * kDegree);
    const double d = kEarthRadius_m * std::hypot(dLat, dLon);
    return std::isfinite(d) ? d : std::numeric_limits<double>::infinity();
}

// The gap before record `i` ends the flight: slow before it, and slow within reach after it.
bool restingGap(const std::vector<TripPoint>& trip, std::size_t i) {
    if (!broken(trip, i)) return false;
    const records::KVdata& before = trip[i - 1].data;
    const records::KVdata& after = trip[i].data;
    return before.speed < FULL_STOP_KMH && after.speed < FULL_STOP_KMH &&
           nearbyDistance(before, after) <= GAP_REST_RADIUS_M;
}

// The last record of each piece of an aircraft's trip: engine stops (the first record of the
// quiet run that stops it) and resting gaps; the trip's last record ends the last piece.
std::vector<std::size_t> cutsOf(const std::vector<TripPoint>& trip) {
    std::vector<std::size_t> cuts;
    bool on = false;
    bool runOpen = false;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < trip.size(); ++i) {
        if (restingGap(trip, i)) {
            if (cuts.empty() || cuts.back() != i - 1) cuts.push_back(i - 1);
            on = false;
            runOpen = false;
        } else if (broken(trip, i)) {
            runOpen = false;
        }
        const bool running = trip[i].data.RPM >= ENGINE_ON_RPM;
        if (running == on) {
            runOpen = false;
            continue;
        }
        if (!runOpen) {
            runOpen = true;
            runStart = i;
        }
        if (trip[i].time - trip[runStart].time < (on ? ENGINE_OFF_S : ENGINE_ON_S)) continue;
        if (on) cuts.push_back(runStart);
        on = !on;
        runOpen = false;
    }
    if (cuts.empty() || cuts.back() != trip.size() - 1) cuts.push_back(trip.size() - 1);
    return cuts;
}

// The air side of one leg: a ground/air switch moved by runs of records, with the ground level
// of the place it is over.
class AirReader {
  public:
    AirReader(const std::vector<TripPoint>& trip, double takeoffSpeed, const GroundLevel& ground,
              Leg& leg)
        : trip_(trip), takeoffSpeed_(takeoffSpeed), ground_(ground), leg_(leg) {}
    void read();

  private:
    struct Run {
        bool open = false;
        std::size_t start = 0;
    };
    // Moves `run` by record `i` meeting `condition` or not; true when it has lasted `lasting`.
    bool extend(Run& run, std::size_t i, bool condition, std::uint32_t lasting) const;
    std::optional<double> placeLevel(std::size_t i) const;
    bool nearGround(std::size_t i) const;
    bool level(std::size_t i) const; // neither climbing nor sinking
    void onGround(std::size_t i);
    void inAir(std::size_t i);
    void takeOff(std::size_t i);
    void land(std::size_t i, bool touchdown);
    void close();

    const std::vector<TripPoint>& trip_;
    double takeoffSpeed_;
    const GroundLevel& ground_;
    Leg& leg_;
    bool air_ = false;
    bool airborne_ = false;  // climbed clear of the ground since the take-off
    bool touchdown_ = false; // the last landing was a touchdown
    std::optional<double> level_;
    double offset_ = 0; // the barometric altitude's error at the take-off airfield
    std::size_t lastNear_ = 0;
    std::size_t takeoffAt_ = 0;
    Run takeoffRun_, slowRun_, touchRun_, stopRun_;
};

bool AirReader::extend(Run& run, std::size_t i, bool condition, std::uint32_t lasting) const {
    if (!condition) {
        run.open = false;
        return false;
    }
    if (!run.open) run = {true, i};
    return trip_[i].time - trip_[run.start].time >= lasting;
}

std::optional<double> AirReader::placeLevel(std::size_t i) const {
    if (!ground_) return std::nullopt;
    const auto elevation = ground_(trip_[i].data.lat, trip_[i].data.lon);
    if (!elevation) return std::nullopt;
    return *elevation + offset_;
}

bool AirReader::nearGround(std::size_t i) const {
    const std::optional<double> here = placeLevel(i);
    const std::optional<double> reference = here ? here : level_;
    if (!reference) return true; // nothing known of the ground: the speed alone decides
    return std::fabs(trip_[i].data.Altitude - *reference) <= NEAR_GROUND_M;
}

bool AirReader::level(std::size_t i) const {
    if (i == 0 || trip_[i].time == trip_[i - 1].time) return true;
    const double climb = trip_[i].data.Altitude - trip_[i - 1].data.Altitude;
    return std::fabs(climb / (trip_[i].time - trip_[i - 1].time)) <= TOUCHDOWN_VARIO_MPS;
}

void AirReader::takeOff(std::size_t i) {
    std::size_t at = takeoffRun_.start;
    // After a touchdown the run began on the runway: the aircraft left it at the last record
    // near the ground.
    if (touchdown_ && lastNear_ > at && lastNear_ < i) at = lastNear_;
    const TripPoint& point = trip_[at];
    // The barometric error is taken on the ground before a take-off run; after a touchdown the
    // last record near the ground may already be a few metres up, and taking it again at every
    // touch-and-go would raise the ground level circuit by circuit.
    if (ground_ && !touchdown_) {
        if (const auto elevation = ground_(point.data.lat, point.data.lon))
            offset_ = point.data.Altitude - *elevation;
    }
    // The ground level is the runway's: after a touchdown it was taken from the roll, and the
    // lift-off record may already be a few metres up.
    if (!touchdown_) level_ = point.data.Altitude;
    leg_.takeoffs.push_back(eventAt(point));
    takeoffAt_ = at;
    air_ = true;
    airborne_ = false;
    slowRun_ = touchRun_ = Run{};
}

void AirReader::land(std::size_t i, bool touchdown) {
    for (std::size_t k = takeoffAt_ + 1; k <= i; ++k)
        if (!broken(trip_, k)) leg_.log.airTime_s += trip_[k].time - trip_[k - 1].time;
    leg_.landings.push_back({eventAt(trip_[i]), false});
    if (touchdown) level_ = trip_[i].data.Altitude;
    air_ = false;
    touchdown_ = touchdown;
    lastNear_ = i;
    takeoffRun_ = stopRun_ = Run{};
}

void AirReader::onGround(std::size_t i) {
    if (nearGround(i)) lastNear_ = i;
    const double speed = trip_[i].data.speed;
    if (extend(stopRun_, i, speed < FULL_STOP_KMH, FULL_STOP_S) && !leg_.landings.empty() &&
        !leg_.landings.back().fullStop) {
        leg_.landings.back().fullStop = true;
        level_ = trip_[stopRun_.start].data.Altitude;
    }
    // After a touchdown the altitude is known to tell: a roll-out above the take-off speed is
    // no take-off until the aircraft climbs clear of the ground.
    const bool clear = !touchdown_ || !nearGround(i);
    if (extend(takeoffRun_, i, speed >= takeoffSpeed_, TAKEOFF_S) && clear) takeOff(i);
}

void AirReader::inAir(std::size_t i) {
    const std::optional<double> here = placeLevel(i);
    const std::optional<double> reference = here ? here : level_;
    if (reference && trip_[i].data.Altitude > *reference + AIRBORNE_M) airborne_ = true;
    const bool near = nearGround(i);
    if (extend(touchRun_, i, airborne_ && near && level(i), TOUCHDOWN_S)) {
        land(touchRun_.start, true);
        // The records since the touchdown are on the ground: replay them there.
        for (std::size_t k = touchRun_.start + 1; k <= i; ++k)
            onGround(k);
        return;
    }
    const double speed = trip_[i].data.speed;
    if (extend(slowRun_, i, speed < takeoffSpeed_ / 2 && near, LANDING_S)) {
        land(slowRun_.start, false);
        for (std::size_t k = slowRun_.start + 1; k <= i; ++k)
            onGround(k);
    }
}

// The records end: in the air after slow records, the aircraft landed where they slowed (the
// gap rule); otherwise it is taken as landed at the last record, unseen.
void AirReader::close() {
    const std::size_t last = leg_.last;
    const bool slow = trip_[last].data.speed < FULL_STOP_KMH;
    if (air_) {
        if (slow) {
            land(slowRun_.open ? slowRun_.start : last, false);
            leg_.landings.back().fullStop = true;
        } else {
            land(last, false);
            leg_.log.landingSeen = false;
        }
    } else if (!leg_.landings.empty() && slow) {
        leg_.landings.back().fullStop = true;
    }
}

void AirReader::read() {
    for (std::size_t i = leg_.first; i <= leg_.last; ++i) {
        if (broken(trip_, i)) takeoffRun_ = slowRun_ = touchRun_ = stopRun_ = Run{};
        if (air_) {
            inAir(i);
        } else {
            onGround(i);
        }
    }
    close();
}

// First movement, final rest and the engine's figures of a leg.
void measure(const std::vector<TripPoint>& trip, Leg& leg) {
    FlightLogBuilder engine(LoggerKind::Vehicle, DEFAULT_TAKEOFF_SPEED_KMH);
    std::optional<std::size_t> firstMoving;
    std::optional<std::size_t> lastMoving;
    for (std::size_t i = leg.first; i <= leg.last; ++i) {
        engine.add(trip[i].time, trip[i].data);
        if (trip[i].data.speed >= MOVING_KMH) {
            if (!firstMoving) firstMoving = i;
            lastMoving = i;
        }
    }
    const FlightLog figures = engine.result();
    leg.log.engineStart = figures.engineStart;
    leg.log.engineStop = figures.engineStop;
    leg.log.engineTime_s = figures.engineTime_s;
    if (!firstMoving) return;
    // Rest begins at the first slow record after the last moving one (or at the last record).
    const std::size_t rest = *lastMoving < leg.last ? *lastMoving + 1 : leg.last;
    leg.firstMovement = eventAt(trip[*firstMoving]);
    leg.finalRest = eventAt(trip[rest]);
    leg.flightTime_s = std::int64_t{trip[rest].time} - trip[*firstMoving].time;
}

} // namespace

std::vector<Leg> splitLegs(const std::vector<TripPoint>& trip, LoggerKind kind,
                           double takeoffSpeedKmh, const GroundLevel& ground) {
    std::vector<Leg> legs;
    if (trip.empty()) return legs;
    if (kind == LoggerKind::Vehicle) {
        Leg drive{FlightKind::Drive, 0, trip.size() - 1, {}, {}, 0, {}, {}, {}};
        measure(trip, drive);
        legs.push_back(std::move(drive));
        return legs;
    }
    std::size_t first = 0;
    for (const std::size_t last : cutsOf(trip)) {
        Leg leg{FlightKind::Flight, first, last, {}, {}, 0, {}, {}, {}};
        first = last + 1;
        measure(trip, leg);
        AirReader(trip, takeoffSpeedKmh, ground, leg).read();
        if (leg.takeoffs.empty()) {
            if (!leg.firstMovement && leg.log.engineTime_s == 0) continue;
            leg.kind = FlightKind::GroundRun;
            leg.flightTime_s = 0;
        } else {
            leg.log.takeoff = leg.takeoffs.front();
            leg.log.landing = leg.landings.back().at;
        }
        leg.log.landings = static_cast<unsigned>(leg.landings.size());
        legs.push_back(std::move(leg));
    }
    return legs;
}

} // namespace logbook
