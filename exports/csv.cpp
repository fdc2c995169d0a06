// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one trip as an RFC 4180 CSV file that spreadsheets, Python's csv and GDAL read as is.
#include "exports/csv.h"

#include <charconv>
#include <cstdint>

#include "records/figuresbuilder.h"
#include "records/time.h"

namespace exports {

namespace {

using records::copyText;
using records::formatInt;

// Room for one row with the widest numbers.
constexpr std::size_t kRowRoom = 320;

char* writeDegrees(char* out, float value) {
    return records::formatShortestFixed(out, value);
}

char* writeRow(char* p, std::uint32_t time, const records::KVdata& point, records::LocalClock& utc,
               records::LocalClock& clock) {
    p = isoUtc(p, time, utc);
    *p++ = ',';
    // The one ISO writer of shown times, so that every output agrees on how an offset looks.
    p = copyText(p, isoTime(time, clock));
    *p++ = ',';
    if (records::usablePosition(point)) {
        p = writeDegrees(p, point.lat);
        *p++ = ',';
        p = writeDegrees(p, point.lon);
    } else {
        *p++ = ',';
    }
    for (const std::int64_t value :
         {std::int64_t{point.AltitudeGPS}, std::int64_t{point.Altitude}, std::int64_t{point.speed},
          std::int64_t{point.Course}, std::int64_t{point.Satelites}, std::int64_t{point.RPM},
          std::int64_t{point.T1}, std::int64_t{point.T2}, std::int64_t{point.Tz},
          std::int64_t{point.Fuel}, std::int64_t{point.Vario}, std::int64_t{point.Pressure}}) {
        *p++ = ',';
        p = formatInt(p, value);
    }
    return copyText(p, "\r\n");
}

} // namespace

WriteOutcome writeCsv(const TripExport& e, records::TextBuffer& text, std::FILE*) {
    text.put(KVTRIPS_CSV_HEADER);
    text.put("\r\n");
    records::LocalClock utc(true);
    const bool read = visitPoints(e.points, [&](std::uint32_t time, const records::KVdata& point) {
        text.commit(writeRow(text.reserve(kRowRoom), time, point, utc, e.clock));
    });
    return read ? WriteOutcome::Written : WriteOutcome::RecordsChanged;
}

} // namespace exports
