// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes of a FIT file: its header, definition and data messages of the normal header, and
// the CRC-16 that guards both the header and the whole file. Knows nothing of activities; the
// activity export (fit.h) lays its messages out on this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "records/text.h"

namespace exports::fit {

// The base types the activity export uses, by the number a definition names them with.
enum class BaseType : std::uint8_t {
    Enum = 0x00,
    Sint8 = 0x01,
    Uint8 = 0x02,
    Sint16 = 0x83,
    Uint16 = 0x84,
    Sint32 = 0x85,
    Uint32 = 0x86,
    Uint32z = 0x8C,
};

// Bytes of a value of `type`.
std::uint8_t sizeOf(BaseType type);

// The value that means "no value" in a field of `type` (its low sizeOf(type) bytes).
std::uint32_t invalidOf(BaseType type);

struct Field {
    std::uint8_t number;
    BaseType type;
};

// A message as written: its global message number and its fields in order (at most 255).
struct Layout {
    std::uint16_t global;
    std::span<const Field> fields;
};

// Bytes of the definition message of `layout`, and of each of its data messages (both with the
// one-byte record header).
std::size_t definitionSize(const Layout& layout);
std::size_t dataSize(const Layout& layout);

inline constexpr std::size_t FILE_HEADER_SIZE = 14;
// Protocol 1.0: the files use nothing of 2.0 (no developer data), and every reader takes 1.0.
inline constexpr std::uint8_t PROTOCOL_VERSION = 0x10;
// The profile that names the messages and fields written (21.32).
inline constexpr std::uint16_t PROFILE_VERSION = 2132;

// CRC-16/ARC (reflected polynomial 0xA001, start 0, no final xor) of `bytes`, continued from
// `crc` (0 for a first piece), four bits at a time. The CRC of ASCII "123456789" is 0xBB3D.
std::uint16_t crc16(std::uint16_t crc, std::span<const std::uint8_t> bytes);

// Writes one FIT file into `text`: header() first, then definitions and data messages, then
// finish(). The caller knows the size of the records before it writes them (the header holds it)
// and checks written() against it at the end.
class Encoder {
  public:
    explicit Encoder(records::TextBuffer& text) : text_(text) {}

    // The 14-byte header for `recordsSize` bytes of records, with its own CRC.
    void header(std::uint32_t recordsSize);
    // The definition of local message type `local` (0-15), little endian.
    void define(std::uint8_t local, const Layout& layout);
    // A data message of `local`, defined by `layout`: `values` in the layout's field order, each
    // as the bits of its base type (a signed value as its two's complement); a field without a
    // value in the list gets its base type's invalid value.
    void data(std::uint8_t local, const Layout& layout,
              std::initializer_list<std::uint32_t> values);
    // The file CRC after the last record.
    void finish();
    // Bytes of records written since the header.
    std::uint64_t written() const { return records_; }

  private:
    void put(std::span<const std::uint8_t> bytes);

    records::TextBuffer& text_;
    std::uint16_t crc_ = 0;
    std::uint64_t records_ = 0;
};

} // namespace exports::fit
