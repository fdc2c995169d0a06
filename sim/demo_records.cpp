// SPDX-License-Identifier: GPL-2.0-or-later
// The demo logs' records in the logger's stored layout: big-endian fields, 32 bytes each.
#include "sim/demo_records.h"

#include <cstring>

namespace sim::demo {

namespace {

constexpr std::uint8_t POINT_RECORD = 1;
constexpr std::uint8_t STATUS_RECORD = 2;

void putBE(std::uint8_t* at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

void putFloat(std::uint8_t* at, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putBE(at, bits, 4);
}

std::uint32_t bits16(std::int32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(value));
}

// The logger's pressure reading in tenths of a hectopascal, about 1.2 for every metre of height.
std::uint32_t pressureOf(std::int16_t altitude) {
    return static_cast<std::uint32_t>(10182 - altitude * 12 / 10);
}

} // namespace

// The logger's memory is a ring: when it is full, the newest record takes the oldest one's place.
std::uint8_t* RecordWriter::nextRecord() {
    if (next_ + 32 > log_.size()) next_ = 0;
    std::uint8_t* record = log_.data() + next_;
    next_ += 32;
    return record;
}

void RecordWriter::point(const PointFields& p, std::uint16_t batteryMv) {
    std::uint8_t* r = nextRecord();
    r[0] = POINT_RECORD;
    putBE(r + 1, p.time, 4);
    putFloat(r + 5, p.lat);
    putFloat(r + 9, p.lon);
    r[13] = p.speed;
    putBE(r + 14, bits16(p.gpsAltitude), 2);
    r[16] = static_cast<std::uint8_t>(p.course / 2);
    r[17] = p.satellites;
    putBE(r + 18, static_cast<std::uint32_t>(p.rpm / 10), 2);
    putBE(r + 20, bits16(p.t1), 2);
    putBE(r + 22, bits16(p.t2), 2);
    r[24] = static_cast<std::uint8_t>(p.outside);
    r[25] = p.fuel;
    putBE(r + 26, pressureOf(p.altitude), 2);
    putBE(r + 28, bits16(p.altitude), 2);
    putBE(r + 30, bits16(p.vario), 2);
    if (++points_ % STATUS_EVERY == 0) status(p.time, EVENT_STATUS, batteryMv);
}

void RecordWriter::status(std::uint32_t time, std::uint8_t event, std::uint16_t batteryMv) {
    std::uint8_t* r = nextRecord();
    std::memset(r, 0, 32);
    r[0] = STATUS_RECORD;
    putBE(r + 1, time, 4);
    r[5] = event;
    putBE(r + 6, batteryMv, 2);
}

} // namespace sim::demo
