// SPDX-License-Identifier: GPL-2.0-or-later
// Writes FIT messages as bytes, little endian, and keeps the file CRC as they pass.
#include "exports/fit_encoder.h"

#include <array>
#include <cstring>

namespace exports::fit {

namespace {

// The format's description computes the CRC four bits at a time with this table; a table of
// every byte value, made from it when compiling, takes one step per byte instead of two.
constexpr std::array<std::uint16_t, 16> kNibbleTable = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

constexpr std::uint16_t nibbleStep(std::uint16_t crc, unsigned nibble) {
    const std::uint16_t tmp = kNibbleTable[crc & 0xFU];
    crc = static_cast<std::uint16_t>((crc >> 4) & 0x0FFFU);
    return static_cast<std::uint16_t>(crc ^ tmp ^ kNibbleTable[nibble & 0xFU]);
}

// The CRC of one byte from 0, by which the CRC's low byte then moves (it is linear).
constexpr std::array<std::uint16_t, 256> kByteTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = nibbleStep(nibbleStep(0, byte), byte >> 4);
    return table;
}();

// kSlices[k][x]: the CRC step of byte x followed by k zero bytes. Four bytes then take one step
// (the CRC is linear): the first two, which meet the CRC's own 16 bits, through the tables of
// three and two zero bytes, the other two through those of one and none.
constexpr std::array<std::array<std::uint16_t, 256>, 4> kSlices = [] {
    std::array<std::array<std::uint16_t, 256>, 4> slices{};
    slices[0] = kByteTable;
    for (std::size_t k = 1; k < slices.size(); ++k) {
        for (std::size_t x = 0; x < 256; ++x) {
            const std::uint16_t before = slices[k - 1][x];
            slices[k][x] = static_cast<std::uint16_t>((before >> 8) ^ kByteTable[before & 0xFFU]);
        }
    }
    return slices;
}();

constexpr std::uint8_t kDefinitionBit = 0x40;
// The room of the longest message of at most 255 fields: a data message of four-byte fields,
// longer than a definition's record header, five fixed bytes and three bytes a field.
constexpr std::size_t kMessageRoom = 1 + 4 * 255;

// Appends the low `size` bytes of `value`, little endian.
std::uint8_t* putLittle(std::uint8_t* out, std::uint32_t value, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k)
        out[k] = static_cast<std::uint8_t>(value >> (8 * k));
    return out + size;
}

} // namespace

std::uint8_t sizeOf(BaseType type) {
    switch (type) {
    case BaseType::Enum:
    case BaseType::Sint8:
    case BaseType::Uint8:
        return 1;
    case BaseType::Sint16:
    case BaseType::Uint16:
        return 2;
    case BaseType::Sint32:
    case BaseType::Uint32:
    case BaseType::Uint32z:
        return 4;
    }
    return 1;
}

std::uint32_t invalidOf(BaseType type) {
    switch (type) {
    case BaseType::Sint8:
        return 0x7F;
    case BaseType::Sint16:
        return 0x7FFF;
    case BaseType::Sint32:
        return 0x7FFFFFFF;
    case BaseType::Uint32z:
        return 0;
    case BaseType::Enum:
    case BaseType::Uint8:
    case BaseType::Uint16:
    case BaseType::Uint32:
        return 0xFFFFFFFF;
    }
    return 0xFFFFFFFF;
}

std::size_t definitionSize(const Layout& layout) {
    return 6 + 3 * layout.fields.size();
}

std::size_t dataSize(const Layout& layout) {
    std::size_t size = 1;
    for (const Field& field : layout.fields)
        size += sizeOf(field.type);
    return size;
}

std::uint16_t crc16(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
    std::size_t k = 0;
    for (; k + 4 <= bytes.size(); k += 4) {
        const unsigned both = crc ^ (bytes[k] | (unsigned{bytes[k + 1]} << 8));
        crc = static_cast<std::uint16_t>(kSlices[3][both & 0xFFU] ^ kSlices[2][both >> 8] ^
                                         kSlices[1][bytes[k + 2]] ^ kSlices[0][bytes[k + 3]]);
    }
    for (; k < bytes.size(); ++k)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kByteTable[(crc ^ bytes[k]) & 0xFFU]);
    return crc;
}

void Encoder::header(std::uint32_t recordsSize) {
    std::array<std::uint8_t, FILE_HEADER_SIZE> bytes{};
    bytes[0] = FILE_HEADER_SIZE;
    bytes[1] = PROTOCOL_VERSION;
    putLittle(&bytes[2], PROFILE_VERSION, 2);
    putLittle(&bytes[4], recordsSize, 4);
    std::memcpy(&bytes[8], ".FIT", 4);
    putLittle(&bytes[12], crc16(0, std::span(bytes).first(12)), 2);
    put(bytes);
    // The file CRC covers the header too; over a header that ends in its own CRC it comes to 0,
    // so counting starts here either way.
    records_ = 0;
}

void Encoder::define(std::uint8_t local, const Layout& layout) {
    std::array<std::uint8_t, kMessageRoom> bytes{};
    std::uint8_t* p = bytes.data();
    *p++ = static_cast<std::uint8_t>(kDefinitionBit | (local & 0x0FU));
    *p++ = 0; // reserved
    *p++ = 0; // little endian
    p = putLittle(p, layout.global, 2);
    *p++ = static_cast<std::uint8_t>(layout.fields.size());
    for (const Field& field : layout.fields) {
        *p++ = field.number;
        *p++ = sizeOf(field.type);
        *p++ = static_cast<std::uint8_t>(field.type);
    }
    put(std::span(bytes.data(), p));
}

void Encoder::data(std::uint8_t local, const Layout& layout,
                   std::initializer_list<std::uint32_t> values) {
    // Filled up to `p` below; left uninitialised, as zeroing it took longer than a record's fields.
    std::array<std::uint8_t, kMessageRoom> bytes;
    std::uint8_t* p = bytes.data();
    *p++ = static_cast<std::uint8_t>(local & 0x0FU);
    const std::uint32_t* value = values.begin();
    for (const Field& field : layout.fields) {
        const std::uint32_t bits = value != values.end() ? *value++ : invalidOf(field.type);
        p = putLittle(p, bits, sizeOf(field.type));
    }
    put(std::span(bytes.data(), p));
}

void Encoder::finish() {
    std::array<std::uint8_t, 2> bytes{};
    putLittle(bytes.data(), crc_, 2);
    const std::uint64_t records = records_;
    put(bytes);
    records_ = records;
}

void Encoder::put(std::span<const std::uint8_t> bytes) {
    crc_ = crc16(crc_, bytes);
    records_ += bytes.size();
    char* out = text_.reserve(bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    text_.commit(out + bytes.size());
}

} // namespace exports::fit
