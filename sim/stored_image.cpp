// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated logger's firmware and integrity checks over what CMD_WRITE_PART stored.
#include "sim/stored_image.h"

#include <algorithm>

#include "sim/image.h"

namespace sim {

namespace {

// The firmware area and the graphics area, as one run of bytes from FLASH_FIRST_PAGE.
constexpr std::uint64_t STORED_EXTENT = std::uint64_t{FIRMWARE_AREA_SIZE} + GRAPHICS_AREA_SIZE;

// A page of 4096 erased bytes, built once on first use and shared by every lookup of a page never
// written.
const FlashPage& erasedPage() {
    static const FlashPage erased = [] {
        FlashPage page{};
        page.fill(0xFF);
        return page;
    }();
    return erased;
}

// Maps a byte offset counted from FLASH_FIRST_PAGE to its page, e.g. offset 5000 to page
// FLASH_FIRST_PAGE + 1; a page absent from the map reads as erased.
const FlashPage& pageAt(const FlashPages& flash, std::uint64_t offset) {
    const auto page = static_cast<std::uint16_t>(FLASH_FIRST_PAGE + offset / 4096);
    const auto found = flash.find(page);
    return found == flash.end() ? erasedPage() : found->second;
}

// CRC-16 over stored bytes [from, to), a page at a time; bytes beyond the flash are not taken.
std::uint16_t storedCrc16(const FlashPages& flash, std::uint64_t from, std::uint64_t to,
                          std::uint16_t crc) {
    // Clamping to the stored extent keeps a huge size from an erased header from running past the
    // flash; when from is not below to, the CRC comes back unchanged.
    to = std::min(to, STORED_EXTENT);
    while (from < to) {
        const std::uint64_t inPage = from % 4096;
        // Each step stops at the page end, so 10 to 5000 takes 4086 bytes of the first page and
        // then 904 of the next.
        const std::uint64_t length = std::min<std::uint64_t>(4096 - inPage, to - from);
        crc = crc16(pageAt(flash, from).data() + inPage, static_cast<std::size_t>(length), crc);
        from += length;
    }
    return crc;
}

// Casting the top byte before its shift keeps bit 31 out of a signed int.
std::uint32_t le32(const FlashPage& page, std::size_t at) {
    return static_cast<std::uint32_t>(page[at] | page[at + 1] << 8 | page[at + 2] << 16) |
           static_cast<std::uint32_t>(page[at + 3]) << 24;
}

} // namespace

// Bytes 0..3 hold all_size, 4..5 the signature and 6..9 firmware_size, all little-endian.
StoredHeader storedHeader(const FlashPages& flash) {
    const FlashPage& first = pageAt(flash, 0);
    StoredHeader header;
    header.allSize = le32(first, 0);
    header.signature = static_cast<std::uint16_t>(first[4] | first[5] << 8);
    header.firmwareSize = le32(first, 6);
    return header;
}

FirmwareVerdict checkStoredFirmware(const FlashPages& flash) {
    const StoredHeader header = storedHeader(flash);
    FirmwareVerdict verdict;
    verdict.size = header.firmwareSize;
    // Twelve is the 10-byte header plus the 2 CRC bytes; an erased header's size 0xFFFFFFFF fails
    // here, leaving good false and crc 0.
    if (header.firmwareSize < 12 || header.firmwareSize > FIRMWARE_AREA_SIZE) return verdict;
    const std::uint32_t end = header.firmwareSize - 2;
    verdict.crc = storedCrc16(flash, 10, end, 0xFFFF);
    const FlashPage& last = pageAt(flash, end);
    const FlashPage& lastLow = pageAt(flash, end + 1);
    // The stored CRC is big-endian in the last two bytes of the firmware, which may straddle
    // pages: size 4097 puts the high byte at offset 4095 and the low byte at 4096, on the next
    // page.
    const auto stored =
        static_cast<std::uint16_t>(last[end % 4096] << 8 | lastLow[(end + 1) % 4096]);
    verdict.good = stored == verdict.crc;
    return verdict;
}

IntegrityVerdict checkStoredIntegrity(const FlashPages& flash) {
    const StoredHeader header = storedHeader(flash);
    IntegrityVerdict verdict;
    verdict.wholeSize = header.allSize;
    verdict.signature = header.signature;
    // Here the CRC runs to the full firmware_size, taking in the two stored CRC bytes, and the
    // graphics part continues the same CRC value.
    const std::uint32_t firmwareEnd = std::min(header.firmwareSize, FIRMWARE_AREA_SIZE);
    std::uint16_t crc = storedCrc16(flash, 10, firmwareEnd, 0xFFFF);
    // Graphics are added only when all_size reaches past the firmware area; storedCrc16 caps their
    // end.
    if (header.allSize > FIRMWARE_AREA_SIZE)
        crc = storedCrc16(flash, FIRMWARE_AREA_SIZE, header.allSize, crc);
    verdict.calculated = crc;
    return verdict;
}

} // namespace sim
