// SPDX-License-Identifier: GPL-2.0-or-later
// How the demo logs put their moments into the logger's 32-byte records: point records in the
// stored layout and the status records the logger writes between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::demo {

inline constexpr std::uint8_t EVENT_POWER_ON = 1;
inline constexpr std::uint8_t EVENT_POWER_OFF = 2;
inline constexpr std::uint8_t EVENT_STATUS = 3;
// Point records between two status records while the logger records.
inline constexpr unsigned STATUS_EVERY = 100;

// One point record's fields in their stored units.
struct PointFields {
    std::uint32_t time = 0; // UTC seconds
    float lat = 0, lon = 0; // degrees
    std::uint8_t speed = 0; // km/h
    std::int16_t gpsAltitude = 0;
    std::uint16_t course = 0; // degrees, even
    std::uint8_t satellites = 0;
    std::uint16_t rpm = 0; // revolutions a minute; stored in tens
    std::int16_t t1 = 0, t2 = 0;
    std::int8_t outside = 0;
    std::uint8_t fuel = 0; // %
    std::int16_t altitude = 0;
    std::int16_t vario = 0; // m/s
};

// Fills the log memory from its start, one record after the other.
class RecordWriter {
  public:
    explicit RecordWriter(std::vector<std::uint8_t>& log) : log_(log) {}
    // Writes a point record, and a status record after every STATUS_EVERY of them.
    void point(const PointFields& point, std::uint16_t batteryMv);
    // A status record: type 2, time, event and battery voltage; the rest zero.
    void status(std::uint32_t time, std::uint8_t event, std::uint16_t batteryMv);

  private:
    std::uint8_t* nextRecord();

    std::vector<std::uint8_t>& log_;
    std::size_t next_ = 0;
    unsigned points_ = 0;
};

// A small deterministic generator (a linear congruential one), so that every platform makes the
// same log.
class Lcg {
  public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::int32_t between(std::int32_t low, std::int32_t high) {
        return low + static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(high - low + 1));
    }

  private:
    std::uint32_t state_;
};

} // namespace sim::demo
