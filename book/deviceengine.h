// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's options of kvbook device: the engine meter's reading, the fuel tank's size and the
// names of the two temperature channels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "book/store/database.h"

namespace CLI {
class App;
}

namespace book {

struct DeviceEngineOptions {
    std::optional<double> engineHours;
    std::string at;
    std::optional<double> tankLitres;
    std::optional<std::string> t1Name;
    std::optional<std::string> t2Name;
    std::int64_t atTime = 0;

    void add(CLI::App& command);
    bool given() const;
    // -1 to go on, or the usage error's status.
    int check(std::FILE* err);
    // Stores what was given for `logger`; writes what it did on `out`.
    void apply(Database& db, std::int64_t logger, std::FILE* out) const;
};

} // namespace book
