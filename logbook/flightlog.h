// SPDX-License-Identifier: GPL-2.0-or-later
// The pilot's logbook figures of one flight, from its point records alone: when the engine ran,
// when the aircraft took off and landed, where, and how long it was in the air.
#pragma once

#include <cstdint>
#include <optional>

#include "records/record.h"

namespace logbook {

// An interval between two point records longer than this means the logger was off: it ends every
// run and counts toward neither engine time nor air time.
inline constexpr std::uint32_t LOGBOOK_RECORDING_BOUND_S = 60;

// The engine runs from a run of RPM at or above ENGINE_ON_RPM lasting ENGINE_ON_S seconds, and
// stops at a run below it lasting ENGINE_OFF_S seconds.
inline constexpr unsigned ENGINE_ON_RPM = 300;
inline constexpr std::uint32_t ENGINE_ON_S = 5;
inline constexpr std::uint32_t ENGINE_OFF_S = 30;

// An aircraft takes off with a run at or above its take-off speed lasting TAKEOFF_S seconds, and
// lands with a run below half of it lasting LANDING_S seconds.
inline constexpr std::uint32_t TAKEOFF_S = 10;
inline constexpr std::uint32_t LANDING_S = 30;
inline constexpr double DEFAULT_TAKEOFF_SPEED_KMH = 40.0;

enum class LoggerKind { Aircraft, Vehicle };

// A moment of the flight and where the logger was then (lat and lon as stored; they may be
// unusable, which the caller checks).
struct FlightEvent {
    std::uint32_t time = 0;
    float lat = 0;
    float lon = 0;
};

struct FlightLog {
    std::optional<FlightEvent> engineStart; // the first switch on
    std::optional<FlightEvent> engineStop;  // the last switch off (or the last record)
    std::int64_t engineTime_s = 0;
    std::optional<FlightEvent> takeoff; // the first take-off (aircraft only)
    std::optional<FlightEvent> landing; // the last landing (aircraft only)
    bool landingSeen = true;            // false when the records end in the air
    unsigned landings = 0;              // touch-and-goes count as landings
    std::int64_t airTime_s = 0;
};

// Feeds one flight's point records in time order and gives its logbook figures.
class FlightLogBuilder {
  public:
    FlightLogBuilder(LoggerKind kind, double takeoffSpeedKmh);
    void add(std::uint32_t time, const records::KVdata& point);
    // The figures of the records added so far, closing what is still open at the last record.
    FlightLog result() const;

  private:
    // A two-state switch (engine off/on, on the ground/in the air) driven by runs of records.
    struct Switch {
        bool on = false;
        bool runOpen = false;       // a run that may switch the state is open
        FlightEvent runStart;       // its first record
        std::int64_t countedOn = 0; // sum of the intervals counted while on
        std::optional<FlightEvent> firstOn;
        std::optional<FlightEvent> lastOff;
        unsigned offs = 0;
    };
    // Moves `s` by one record: `meetsOn` tells whether the record meets the switching-on
    // condition, `meetsOff` the switching-off one; `interval` is the time since the previous
    // record (0 for the first), `broken` whether that interval ends every run.
    static void step(Switch& s, const FlightEvent& at, bool meetsOn, bool meetsOff,
                     std::uint32_t onLasting, std::uint32_t offLasting, std::uint32_t interval,
                     bool broken);

    LoggerKind kind_;
    double takeoffSpeed_;
    bool started_ = false;
    FlightEvent last_;
    Switch engine_;
    Switch air_;
};

} // namespace logbook
