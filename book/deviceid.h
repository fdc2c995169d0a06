// SPDX-License-Identifier: GPL-2.0-or-later
// The logger's ID as --device takes it: five hex bytes with colons, in any case, or "unknown".
#pragma once

#include <optional>
#include <string>

namespace book {

// "4b:56:02:1f:3a" as the card shows it ("4B:56:02:1F:3A"), "unknown" as it is; nothing for any
// other text.
std::optional<std::string> cardDeviceId(const std::string& text);

} // namespace book
