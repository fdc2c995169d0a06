// SPDX-License-Identifier: GPL-2.0-or-later
// kvbook export: the book's trips written as kvtrips writes the trips of raw.dat files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book/commands.h"
#include "exports/format.h"

namespace book {

class ExportCommand : public Command {
  public:
    CLI::App* add(CLI::App& app) override;
    int check(std::FILE* err) override;
    int run(Context& context) override;
    bool readsOnly() const override { return true; }

  private:
    std::string outDir_ = "trips";
    std::string formatList_ = "gpx,html";
    std::string gapText_ = "600";
    std::string sinceText_;
    std::string untilText_;
    std::string device_;
    bool utc_ = false;
    bool dryRun_ = false;
    bool json_ = false;
    bool quiet_ = false;
    std::string pilot_;
    std::string gliderType_;
    std::string gliderId_;
    // Read from the texts above by check().
    std::vector<exports::Format> formats_;
    bool html_ = true;
    std::uint32_t gap_ = 600;
    std::optional<std::int64_t> since_; // seconds since 1970 UTC
    std::optional<std::int64_t> until_;
};

} // namespace book
