// SPDX-License-Identifier: GPL-2.0-or-later
// kvlogs' log file against the parts the logger's replies delivered.
#include "fuzz/log_oracle.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "sim/sim.h"

namespace fuzzsupport {

namespace {

// Each part carries 32 bytes of log data.
constexpr std::size_t PART = 32;
// 256 pages of 128 parts each gives 32768 records; at 32 bytes each that is 1 MiB, the limit
// verifyLogFile enforces.
constexpr std::size_t PARTS = 256 * 128;
// A reply is used only if at least 37 bytes arrived: the type byte, two page bytes, the part
// number, the CRC-8 and the 32 data bytes.
constexpr int REPLY_PART_END = 5 + static_cast<int>(PART); // echo, CRC-8 and the part
// Four stored contents per record on average. The constructor reserves this once, so push_back in
// note never reallocates during a run.
constexpr std::size_t CAPACITY = 4 * PARTS;

} // namespace

// first_ holds one chain head per record: the index in delivered_ of its newest content, or -1 for
// none.
LogOracle::LogOracle(const char* target) : target_(target), first_(PARTS, -1) {
    delivered_.reserve(CAPACITY);
    // Each entry is the sim's CRC-8/MAXIM of a single byte, starting from zero. With that table,
    // crc = table[crc ^ byte] advances the checksum one byte at a time, so crc8 agrees with the
    // sim's own checksum.
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto value = static_cast<std::uint8_t>(byte);
        crcTable_[byte] = sim::crc8Maxim(&value, 1);
    }
}

std::uint8_t LogOracle::crc8(const std::uint8_t* bytes) const {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < PART; ++i)
        crc = crcTable_[crc ^ bytes[i]];
    return crc;
}

// Walks the record's chain from newest to oldest and compares all 32 bytes. The cost grows with
// the number of distinct contents seen for that record.
bool LogOracle::wasDelivered(std::size_t record, const std::uint8_t* data) const {
    for (std::int32_t at = first_[record]; at >= 0;
         at = delivered_[static_cast<std::size_t>(at)].next) {
        if (std::memcmp(delivered_[static_cast<std::size_t>(at)].data.data(), data, PART) == 0)
            return true;
    }
    return false;
}

// Keeps only type-14 replies for pages 256 to 511 and parts 0 to 127 whose CRC matches. Page 257,
// part 3 maps to record 131. Identical contents are stored once, so resends do not use up
// capacity.
void LogOracle::note(int result, const sim::Packet& reply) {
    if (result < REPLY_PART_END || reply[0] != 14) return;
    // The page number is big-endian: bytes 0x01 and 0x05 give page 261.
    const unsigned page = unsigned{reply[1]} << 8 | reply[2];
    const unsigned part = reply[3];
    if (page < 256 || page > 511 || part > 127) return;
    if (crc8(reply.data() + 5) != reply[4]) return;
    const std::size_t record = (page - 256) * 128 + part;
    if (wasDelivered(record, reply.data() + 5)) return;
    // When full, the entry is dropped and overflow_ is set. verifyLogFile then still checks the
    // size and the page rule, but no longer the contents.
    if (delivered_.size() == CAPACITY) {
        overflow_ = true;
        return;
    }
    // The new entry links to the old head and becomes the new head.
    Delivered entry{{}, first_[record]};
    std::memcpy(entry.data.data(), reply.data() + 5, PART);
    first_[record] = static_cast<std::int32_t>(delivered_.size());
    delivered_.push_back(entry);
}

// Must be called before each run: it clears everything noted so far and replaces the source's
// onReply.
void LogOracle::attach(sim::ReplySource& source) {
    delivered_.clear();
    std::fill(first_.begin(), first_.end(), -1);
    overflow_ = false;
    source.onReply = [this](int result, const sim::Packet& reply) { note(result, reply); };
}

void LogOracle::verifyLogFile(const char* name) const {
    // If there is no such file, or it is not a regular file, there is nothing to check.
    if (!std::filesystem::is_regular_file(name)) return;
    const std::vector<std::uint8_t> log = readBytes(name);
    check(log.size() <= PARTS * PART, target_, "the log file holds at most 1 MiB");
    check(log.size() % 4096 == 0, target_, "the log file holds whole pages");
    // Record i of the file is the 32 bytes at offset i*32. They must match a content delivered for
    // page 256 + i/128, part i%128.
    for (std::size_t record = 0; !overflow_ && record * PART < log.size(); ++record) {
        check(wasDelivered(record, log.data() + record * PART), target_,
              "every stored part came whole from a reply with a matching CRC-8");
    }
}

} // namespace fuzzsupport
