// SPDX-License-Identifier: GPL-2.0-or-later
// Counting a leg's events and time by day and night.
#include "logbook/daynight.h"

#include <cmath>
#include <optional>

#include "logbook/sun.h"

namespace logbook {

namespace {

// Accepts only finite coordinates within ±90 latitude and ±180 longitude, and treats the exact
// point 0,0 as no position at all.
bool usable(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 &&
           std::fabs(lon) <= 180.0 && !(lat == 0.0 && lon == 0.0);
}

struct Position {
    double lat, lon;
};

// Where `event` happened, or the leg's usable record nearest to it in time.
std::optional<Position> positionOf(const FlightEvent& event, const Leg& leg,
                                   const std::vector<TripPoint>& trip) {
    // The event's own position wins when usable; otherwise this scans every record of the leg,
    // from leg.first to leg.last inclusive, for the usable one closest in time, keeping the
    // earlier record on a tie because the test is strict. With no usable record in the leg the
    // result is empty, and the caller counts the event as day.
    if (usable(event.lat, event.lon)) return Position{event.lat, event.lon};
    std::optional<Position> best;
    std::int64_t bestDistance = 0;
    for (std::size_t i = leg.first; i <= leg.last; ++i) {
        const records::KVdata& data = trip[i].data;
        if (!usable(data.lat, data.lon)) continue;
        const std::int64_t distance = std::llabs(std::int64_t{trip[i].time} - event.time);
        if (!best || distance < bestDistance) {
            best = Position{data.lat, data.lon};
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

DayNight dayNightOf(const Leg& leg, const std::vector<TripPoint>& trip) {
    DayNight figures;
    for (const FlightEvent& takeoff : leg.takeoffs) {
        const auto where = positionOf(takeoff, leg, trip);
        // An event without a position counts as day. Currency night is tested on its own, so it is
        // counted independently of whether civil night already counted the event.
        const bool night = where && civilNight(takeoff.time, where->lat, where->lon);
        ++(night ? figures.takeoffs_night : figures.takeoffs_day);
        if (where && currencyNight(takeoff.time, where->lat, where->lon))
            ++figures.takeoffs_currency_night;
    }
    for (const Landing& landing : leg.landings) {
        const auto where = positionOf(landing.at, leg, trip);
        const bool night = where && civilNight(landing.at.time, where->lat, where->lon);
        ++(night ? figures.landings_night : figures.landings_day);
        // Only full-stop landings go on to the full-stop figures and to currency night, which
        // counts full stops only.
        if (!landing.fullStop) continue;
        ++(night ? figures.full_stop_landings_night : figures.full_stop_landings_day);
        if (where && currencyNight(landing.at.time, where->lat, where->lon))
            ++figures.full_stop_landings_currency_night;
    }
    // Night time needs both ends of the movement and a leg of kind Flight; without them the
    // figures hold events only and night_time_s stays zero.
    if (!leg.firstMovement || !leg.finalRest || leg.kind != FlightKind::Flight) return figures;
    // Each interval of the flight time is night or day by the sun at its first record.
    std::optional<Position> last;
    // Interval i runs from record i to record i+1, hence i < leg.last. The latest usable position
    // is carried forward even from records before first movement, so a fix taken while taxiing
    // still applies to the first airborne interval.
    for (std::size_t i = leg.first; i < leg.last; ++i) {
        const TripPoint& point = trip[i];
        if (usable(point.data.lat, point.data.lon)) last = Position{point.data.lat, point.data.lon};
        // An interval counts when its start lies in [firstMovement, finalRest): records at 100,
        // 160 and 220 with movement at 100 and rest at 220 give the two intervals 100–160 and
        // 160–220.
        if (point.time < leg.firstMovement->time || point.time >= leg.finalRest->time) continue;
        // Before any usable record has been seen, the nearest usable one of the whole leg stands
        // in, and it is then kept until a later record supplies a usable fix.
        if (!last) last = positionOf(FlightEvent{point.time, NAN, NAN}, leg, trip);
        if (last && civilNight(point.time, last->lat, last->lon))
            figures.night_time_s += trip[i + 1].time - point.time;
    }
    return figures;
}

} // namespace logbook
