// SPDX-License-Identifier: GPL-2.0-or-later
// A trip of one logger cut into what a pilot logs: flights (legs from first movement to final
// rest, ending at an engine stop), ground runs (the engine ran, nothing took off) and, for a
// vehicle logger, drives; each flight with its take-offs and landings, touch-and-goes told from
// full stops by the barometric altitude near the ground level of the place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "logbook/flightlog.h"
#include "records/record.h"

namespace logbook {

// A flight begins at its first record at or above this ground speed and ends at its final rest.
inline constexpr double MOVING_KMH = 5.0;
// A landing is a full stop when a run below FULL_STOP_KMH lasting FULL_STOP_S follows it before
// the next take-off, or when the records stop after slow records.
inline constexpr double FULL_STOP_KMH = 10.0;
inline constexpr std::uint32_t FULL_STOP_S = 10;
// A touchdown: records at most NEAR_GROUND_M from the ground level of the place, climbing or
// sinking at most TOUCHDOWN_VARIO_MPS, for at least TOUCHDOWN_S, after the aircraft was more than
// AIRBORNE_M above that level since its take-off. The climb keeps a slow climb-out and a ground
// roll from counting as touchdowns; the height keeps a low pass from counting as one.
inline constexpr double NEAR_GROUND_M = 15.0;
inline constexpr double TOUCHDOWN_VARIO_MPS = 1.5;
inline constexpr std::uint32_t TOUCHDOWN_S = 3;
inline constexpr double AIRBORNE_M = 20.0;
// A record gap after slow records closes the flight (landing and engine stop where they
// happened) when the records after it are slow too and within this distance, or none follow.
inline constexpr double GAP_REST_RADIUS_M = 200.0;

enum class FlightKind { Flight, GroundRun, Drive };

struct Landing {
    FlightEvent at;
    bool fullStop = false;
};

// One record of a trip.
struct TripPoint {
    std::uint32_t time = 0;
    records::KVdata data;
};

struct Leg {
    FlightKind kind = FlightKind::Flight;
    std::size_t first = 0; // its first and last record in the trip
    std::size_t last = 0;
    std::optional<FlightEvent> firstMovement;
    std::optional<FlightEvent> finalRest;
    std::int64_t flightTime_s = 0; // first movement to final rest
    FlightLog log;                 // engine figures; first take-off, last landing, air time
    std::vector<FlightEvent> takeoffs;
    std::vector<Landing> landings;
};

// The ground level in metres of the imported airfield nearest (lat, lon), when there is one with
// its elevation.
using GroundLevel = std::function<std::optional<double>(double lat, double lon)>;

// The legs of one trip (records in time order, none more than the trip gap apart). An aircraft's
// trip is cut at every engine stop (a run below ENGINE_ON_RPM lasting ENGINE_OFF_S, or a record
// gap after slow records); a cut piece that neither moved nor ran its engine is no leg. A
// vehicle's trip is one drive.
std::vector<Leg> splitLegs(const std::vector<TripPoint>& trip, LoggerKind kind,
                           double takeoffSpeedKmh, const GroundLevel& ground);

} // namespace logbook
