// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' IGC export of one trip: the flight recorder file that flight analysis tools and sites
// read, written plainly unsigned by a recorder that is not IGC-approved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "exports/writer.h"

namespace exports {

// Seconds between K records (engine RPM, outside temperature, fuel): one with the first fix, then
// one with the first fix at least this long after the previous one.
inline constexpr std::uint32_t IGC_K_INTERVAL_S = 10;

// The B record's engine signal ENL (000-999) from the engine's RPM: a tenth of it, at most 999,
// so 0 means the engine is off and 800 RPM at idle reads 080.
inline int igcEngineLevel(std::uint16_t rpm) {
    return rpm / 10 >= 999 ? 999 : rpm / 10;
}

// The recorder ID of the A record: the logger's ID without its colons, letters in upper case
// ("4B:56:02:1F:3A" -> "4B56021F3A"), or "000000" when it is unknown.
std::string igcRecorderId(std::string_view deviceId);

// Writes the trip as an IGC file: A record "AXKV" + recorder ID; the H records (date of the first
// fix in UTC with the trip's flightOfDay, ",01" for the first of the day; pilot, glider type and
// ID from the details, datum WGS84, firmware and hardware where known, recorder type, GPS receiver
// and pressure sensor unknown, the software that wrote the file,
// both altitude datums NKN, the UTC offset of the zone in use at the first fix); an I record for
// the B extensions GSP (ground speed, km/h) and ENL (igcEngineLevel); a J record for the K
// extensions RPM, OAT (outside temperature, degrees C) and FLE (fuel, percent); then a B record per
// point record from the first usable position on, and K records every IGC_K_INTERVAL_S seconds.
// A point without a usable position repeats the last usable one with validity V and GNSS altitude
// 00000. Both altitudes are clamped to -9999..99999 m. Times are UTC and wrap at midnight (readers
// count the day). Lines end in CR LF and hold ASCII only; there is no G record. A trip without a
// usable position has no file: NothingToWrite, with a warning on `err`. RecordsChanged when the
// points could not be read again.
WriteOutcome writeIgc(const TripExport& trip, records::TextBuffer& text, std::FILE* err);

} // namespace exports
