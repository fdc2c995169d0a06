// SPDX-License-Identifier: GPL-2.0-or-later
// The FIT activity export of one trip: the binary file that sport watches, training and scoring
// sites exchange, written by our own encoder from the format's public description.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "exports/writer.h"

namespace exports {

// Unix time of FIT's epoch, 1989-12-31 00:00:00 UTC.
inline constexpr std::uint32_t FIT_EPOCH_UNIX = 631065600U;

// A FIT date_time: seconds since FIT's epoch (0 for a time before it, which no point record has).
std::uint32_t fitTime(std::int64_t unixSeconds);

// Degrees as FIT semicircles, degrees x 2^31 / 180 rounded to the nearest. A longitude of
// exactly 180 is written as -180, the same meridian, whose -2^31 fits in 32 bits where 2^31 does
// not. `degrees` must be a usable coordinate (within +-180).
std::int32_t fitSemicircles(float degrees);

// enhanced_speed: km/h as thousandths of a metre per second, rounded to the nearest.
std::uint32_t fitSpeed(std::uint8_t kmh);

// enhanced_altitude: (metres + 500) x 5; FIT's invalid value 0xFFFFFFFF below -500 m, which the
// field cannot hold.
std::uint32_t fitAltitude(int metres);

// The FIT sport number: 0 generic, 20 flying, 24 driving.
std::uint8_t fitSport(Sport sport);

// file_id's serial number: the last four bytes of the logger's ID ("4B:56:02:1F:3A" ->
// 0x56021F3A), or 0 (the field's "no value") when the ID holds no hexadecimal digit.
std::uint32_t fitSerialNumber(std::string_view deviceId);

// Writes the trip as a FIT activity file (protocol 1.0, little endian): file_id (activity,
// manufacturer "development", created at the first point record, the logger's serial number); a
// timer start event; one record per point record with timestamp, position in semicircles,
// enhanced_altitude (Altitude, as GPX's ele), enhanced_speed and temperature (Tz); a timer
// stop_all event; one lap, one session and the activity, with the details' sport, the trip's
// distance, and timer time equal to elapsed time (the logger never pauses within a trip). A point
// record without a usable position is a record without the position fields (a definition of its
// own), which readers take as a moment without a fix. Two readings of the points: the first
// sizes the file, whose header holds its length. NothingToWrite, with a warning on `err`, for a
// trip without point records or one too long for FIT's 32-bit length; RecordsChanged when the
// points could not be read again, or not as before.
WriteOutcome writeFit(const TripExport& trip, records::TextBuffer& text, std::FILE* err);

} // namespace exports
