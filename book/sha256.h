// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256 of a download image, as 64 lower-case hex digits (nettle; BCrypt on Windows).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace book {

// The SHA-256 of `bytes` in lower-case hex. Cannot fail.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace book
