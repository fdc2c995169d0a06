// SPDX-License-Identifier: GPL-2.0-or-later
// The trip report's run: page head and table, one section per trip as its points stream in, end.
#include "exports/html_report.h"

#include "exports/chart_map_svg.h"
#include "exports/html_page.h"
#include "platform/platform.h"
#include "records/figuresbuilder.h"

namespace exports {

HtmlReport::HtmlReport(HtmlReportOptions options) : options_(std::move(options)) {}

// The file's first error is copied into `error_` and `failed_` is latched, so later errors never
// overwrite the first reason and every later step sees the failure.
bool HtmlReport::check() {
    if (!failed_ && !file_.error().empty()) {
        failed_ = true;
        error_ = file_.error();
    }
    return !failed_;
}

// A separator is added only when the folder is not empty and does not already end in one; an empty
// folder gives "index.html" relative to the working directory.
bool HtmlReport::begin(const std::string& folder, std::vector<HtmlTrip> trips) {
    trips_ = std::move(trips);
    path_ = folder;
    if (!path_.empty() && path_.back() != '/' && path_.back() != platform::kDirSeparator)
        path_ += platform::kDirSeparator;
    path_ += "index.html";
    if (!file_.open(path_)) return check();
    appendPageHead(file_.text(), trips_, options_);
    appendTripTable(file_.text(), trips_, options_);
    file_.flushIfFull();
    return check();
}

// An index that is out of range, or an earlier failure, clears both collectors, so that trip's
// addPoint and endTrip calls do nothing.
void HtmlReport::beginTrip(std::size_t index) {
    if (failed_ || index >= trips_.size()) {
        profiles_.reset();
        track_.reset();
        return;
    }
    current_ = index;
    const records::TripFigures& f = trips_[index].figures;
    profiles_ = std::make_unique<ProfileCharts>(f.start_epoch, f.end_epoch);
    track_ = std::make_unique<TrackCollector>();
}

// Each point goes into the profiles, but only points with a usable position go into the map's
// track.
void HtmlReport::addPoint(const TripPoint& point) {
    if (!profiles_) return;
    profiles_->add(point);
    if (records::usablePosition(point.lat, point.lon, point.altitudeGps))
        track_->add(point.lat, point.lon, static_cast<float>(point.speed));
}

bool HtmlReport::endTrip() {
    // With no trip begun, nothing is written and only the failure state is reported.
    if (!profiles_ || !check()) return check();
    const HtmlTrip& trip = trips_[current_];
    std::string& out = file_.text();
    appendSectionHead(out, trip, options_);
    const std::string id = tripId(trip);
    writeMapSvg(out, *track_, "Map of " + tripName(trip) + ", coloured by speed", id + "-map");
    out += '\n';
    profiles_->write(out, options_.zone, id, tripName(trip));
    out += "\n</section>\n";
    file_.flushIfFull();
    profiles_.reset();
    track_.reset();
    return check();
}

// After a failure the temporary file is removed; a failed commit is recorded through check.
bool HtmlReport::finish() {
    if (!check()) {
        file_.discard();
        return false;
    }
    appendPageEnd(file_.text(), options_);
    file_.commit();
    return check();
}

} // namespace exports
