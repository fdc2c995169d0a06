// SPDX-License-Identifier: GPL-2.0-or-later
// Feeds the trip report from kvtrips' exports.
#include "exports/html_sink.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "records/time.h"

#ifndef KV_VERSION
#error "KV_VERSION must name the project's version"
#endif

namespace exports {

namespace {

// The report's zone, for its charts: the time module's clock, in UTC with --utc.
ZoneConverter zoneConverter(bool utc) {
    return [clock = records::LocalClock(utc)](std::uint32_t seconds, std::tm& out) mutable {
        const records::LocalTime time = clock.at(seconds);
        out = std::tm{};
        if (time.day == 0) return false;
        out.tm_year = time.year - 1900;
        out.tm_mon = time.month - 1;
        out.tm_mday = time.day;
        out.tm_hour = time.hour;
        out.tm_min = time.minute;
        out.tm_sec = time.second;
        return true;
    };
}

// The report's row of `trip`: its exports named relative to the report's folder.
HtmlTrip htmlTrip(const records::Trip& trip) {
    HtmlTrip row{trip.number, trip.figures, trip.stem, {}};
    for (const auto& [format, path] : trip.files)
        row.exports.push_back({format, trip.stem + "." + format});
    return row;
}

} // namespace

HtmlSink::HtmlSink(std::string folder, bool utc, std::string program)
    : folder_(std::move(folder)), program_(std::move(program)),
      report_({zoneConverter(utc), records::zoneName(utc), program_ + " " + KV_VERSION, utc}) {}

bool HtmlSink::begin(const std::vector<records::Trip>& trips, std::FILE* err) {
    std::vector<HtmlTrip> rows;
    rows.reserve(trips.size());
    numbers_.clear();
    for (const records::Trip& trip : trips) {
        rows.push_back(htmlTrip(trip));
        numbers_.push_back(trip.number);
    }
    if (report_.begin(folder_, std::move(rows))) return true;
    std::fprintf(err, "%s: %s\n", program_.c_str(), report_.error().c_str());
    return false;
}

void HtmlSink::beginTrip(const records::Trip& trip) {
    // The section of this very trip, whatever trips came before it.
    const auto at = std::find(numbers_.begin(), numbers_.end(), trip.number);
    report_.beginTrip(static_cast<std::size_t>(at - numbers_.begin()));
}

void HtmlSink::point(std::uint32_t epoch, const records::KVdata& d) {
    report_.addPoint(
        {epoch, d.lat, d.lon, d.Altitude, d.AltitudeGPS, d.speed, d.RPM, d.T1, d.T2, d.Tz, d.Fuel});
}

void HtmlSink::endTrip() {
    if (!report_.endTrip()) ok_ = false;
}

bool HtmlSink::finish(std::FILE* err) {
    written_ = ok_ && report_.finish();
    if (written_) return true;
    std::fprintf(err, "%s: %s\n", program_.c_str(), report_.error().c_str());
    return false;
}

} // namespace exports
