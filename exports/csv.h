// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' CSV export of one trip (RFC 4180): a header row of column names, one row per point.
#pragma once

#include <cstdio>
#include <string_view>

#include "exports/writer.h"

namespace exports {

// The header row: plain names with their units, comma-separated, without the CR LF.
inline constexpr std::string_view KVTRIPS_CSV_HEADER =
    "time_utc,time_local,lat,lon,gps_altitude_m,altitude_m,speed_kmh,course_deg,satellites,rpm,"
    "t1_c,t2_c,tout_c,fuel_pct,vario_ms,pressure_raw";

// Writes the trip as CSV by RFC 4180: the header row, then one row per point record in time order
// (those without a usable position too, with `lat` and `lon` empty), every line ended by CR LF.
// `time_utc` is ISO 8601 with `Z`; `time_local` is the time shown by the trip's clock with its
// offset ("+02:00", or "Z" when the clock shows UTC); `lat` and `lon` are the shortest decimals
// that read back as the logger's 32-bit floats, never with an exponent; the other columns are the
// logger's values as whole numbers. No field needs quotes. Returns Written, or RecordsChanged when
// the points could not be read again.
WriteOutcome writeCsv(const TripExport& trip, records::TextBuffer& text, std::FILE* err);

} // namespace exports
