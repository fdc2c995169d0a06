// SPDX-License-Identifier: GPL-2.0-or-later
// The pilot's roles by name.
#include "logbook/logbookentry.h"

#include <array>
#include <utility>

namespace logbook {

namespace {

constexpr std::array<std::pair<std::string_view, PilotRole>, 5> kRoles{{
    {"pic", PilotRole::Pic},
    {"dual", PilotRole::Dual},
    {"solo", PilotRole::Solo},
    {"instructor", PilotRole::Instructor},
    {"passenger", PilotRole::Passenger},
}};

} // namespace

std::optional<PilotRole> parsePilotRole(std::string_view text) {
    for (const auto& [name, role] : kRoles)
        if (name == text) return role;
    return std::nullopt;
}

std::string_view roleName(PilotRole role) {
    for (const auto& [name, known] : kRoles)
        if (known == role) return name;
    return "pic";
}

bool isPilotInCommand(PilotRole role) {
    return role == PilotRole::Pic || role == PilotRole::Solo || role == PilotRole::Instructor;
}

} // namespace logbook
