// SPDX-License-Identifier: GPL-2.0-or-later
// kvtrips' HTML report as one of its collecting formats: hands the trips, the files written for
// them and their points to the report, which writes index.html into the output folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "exports/html_report.h"

namespace exports {

class HtmlSink : public TripSink {
  public:
    // The report for `folder` (which must exist), with times in UTC or in the computer's local
    // time.
    // `program` names the program in the page's footer and at the start of error lines.
    HtmlSink(std::string folder, bool utc, std::string program = "kvtrips");

    bool begin(const std::vector<records::Trip>& trips, std::FILE* err) override;
    // Draws `trip`'s section: the trip of the same number given to begin.
    void beginTrip(const records::Trip& trip) override;
    void point(std::uint32_t epoch, const records::KVdata& record) override;
    void endTrip() override;
    // Renames the finished page to index.html. False, after one line on `err` naming the file and
    // the reason, when any part of the page could not be written.
    bool finish(std::FILE* err) override;

    // True once index.html is complete in its place.
    bool written() const { return written_; }
    // The report's path (set by begin).
    const std::string& path() const { return report_.path(); }

  private:
    std::string folder_;
    std::string program_;
    HtmlReport report_;
    std::vector<unsigned> numbers_; // of the trips given to begin, in their order there
    bool ok_ = true;
    bool written_ = false;
};

} // namespace exports
