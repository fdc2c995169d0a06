// SPDX-License-Identifier: GPL-2.0-or-later
// The logger's ID as the user types it, read into the form its card shows.
#include "book/deviceid.h"

#include <cctype>

#include "book/store.h"

namespace book {

std::optional<std::string> cardDeviceId(const std::string& text) {
    if (text == kUnknownLogger) return text;
    if (text.size() != 14) return std::nullopt;
    std::string id = text;
    for (std::size_t k = 0; k < id.size(); ++k) {
        const bool separator = k % 3 == 2;
        const unsigned char c = static_cast<unsigned char>(id[k]);
        if (separator ? c != ':' : std::isxdigit(c) == 0) return std::nullopt;
        id[k] = static_cast<char>(std::toupper(c));
    }
    return id;
}

} // namespace book
