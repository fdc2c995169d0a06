// SPDX-License-Identifier: GPL-2.0-or-later
// Byte order of numbers in the logger's packets and log records. Here at the bottom, below both
// the device link (packets) and the log model (records), so that neither includes the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// k is the position of the first byte.
inline std::uint16_t getBE16(const std::uint8_t* packet, std::size_t k) {
    return static_cast<std::uint16_t>((packet[k] << 8) | packet[k + 1]);
}

inline std::uint32_t getBE32(const std::uint8_t* packet, std::size_t k) {
    return (std::uint32_t{packet[k]} << 24) | (std::uint32_t{packet[k + 1]} << 16) |
           (std::uint32_t{packet[k + 2]} << 8) | std::uint32_t{packet[k + 3]};
}

inline void putBE16(std::uint8_t* packet, std::size_t k, std::uint16_t value) {
    packet[k] = static_cast<std::uint8_t>(value >> 8);
    packet[k + 1] = static_cast<std::uint8_t>(value & 0xFFU);
}

// The first `size` bytes (at most 8) at `bytes` as an unsigned big-endian number.
inline std::uint64_t getBE(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < size && k < 8; ++k)
        value = value << 8 | bytes[k];
    return value;
}

// `value` big-endian in `size` bytes (at most 8) at `out`.
inline void putBE(std::uint8_t* out, std::uint64_t value, std::size_t size) {
    for (std::size_t k = size; k-- > 0; value >>= 8)
        out[k] = static_cast<std::uint8_t>(value & 0xFFU);
}

inline std::uint16_t getLE16(const std::uint8_t* packet, std::size_t k) {
    return static_cast<std::uint16_t>(packet[k] | (packet[k + 1] << 8));
}

inline std::uint32_t getLE32(const std::uint8_t* packet, std::size_t k) {
    return std::uint32_t{packet[k]} | (std::uint32_t{packet[k + 1]} << 8) |
           (std::uint32_t{packet[k + 2]} << 16) | (std::uint32_t{packet[k + 3]} << 24);
}

} // namespace platform
