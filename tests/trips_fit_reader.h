// SPDX-License-Identifier: GPL-2.0-or-later
// A small FIT reader written from the format's description, apart from the encoder: it walks a
// file's header, definitions and data messages, checks both CRCs and every size, and hands back
// the data messages with their field values. For the writer's tests and the trips fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fitreader {

struct Message {
    unsigned global = 0;
    unsigned local = 0;
    std::map<unsigned, std::uint64_t> fields; // by field number, little endian, unsigned
    std::map<unsigned, unsigned> sizes;       // bytes of each field
};

struct File {
    std::string error; // empty when the file is well-formed
    unsigned protocol = 0;
    unsigned profile = 0;
    std::vector<Message> messages; // the data messages in order
};

// CRC-16/ARC bit by bit, not by the table the encoder uses.
inline std::uint16_t crc(std::string_view bytes) {
    std::uint16_t value = 0;
    for (const char c : bytes) {
        value = static_cast<std::uint16_t>(value ^ static_cast<unsigned char>(c));
        for (int bit = 0; bit < 8; ++bit)
            value =
                static_cast<std::uint16_t>((value & 1U) != 0 ? (value >> 1) ^ 0xA001U : value >> 1);
    }
    return value;
}

inline std::uint64_t little(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t k = size; k-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

struct Definition {
    bool defined = false;
    unsigned global = 0;
    std::vector<std::array<unsigned, 2>> fields; // number, size
};

// Reads the records between the header and the file CRC; false with `file.error` set on a fault.
inline bool readRecords(std::string_view records, File& file) {
    std::array<Definition, 16> definitions{};
    std::size_t at = 0;
    while (at < records.size()) {
        const auto head = static_cast<unsigned char>(records[at++]);
        Definition& definition = definitions[head & 0x0FU];
        if ((head & 0x80U) != 0 || (head & 0x20U) != 0) {
            file.error = "compressed timestamp or developer data header at " + std::to_string(at);
            return false;
        }
        if ((head & 0x40U) != 0) {
            if (at + 5 > records.size() || records[at + 1] != 0) {
                file.error = "short or big-endian definition";
                return false;
            }
            definition = {true, static_cast<unsigned>(little(records, at + 2, 2)), {}};
            const auto count = static_cast<unsigned char>(records[at + 4]);
            at += 5;
            if (at + 3U * count > records.size()) {
                file.error = "definition beyond the records";
                return false;
            }
            for (unsigned k = 0; k < count; ++k, at += 3)
                definition.fields.push_back({static_cast<unsigned char>(records[at]),
                                             static_cast<unsigned char>(records[at + 1])});
            continue;
        }
        if (!definition.defined) {
            file.error = "data message of an undefined local type";
            return false;
        }
        Message message{definition.global, head & 0x0FU, {}, {}};
        for (const auto& [number, size] : definition.fields) {
            if (at + size > records.size() || size > 8) {
                file.error = "data message beyond the records";
                return false;
            }
            message.fields[number] = little(records, at, size);
            message.sizes[number] = size;
            at += size;
        }
        file.messages.push_back(std::move(message));
    }
    return true;
}

inline File read(std::string_view bytes) {
    File file;
    if (bytes.size() < 16 || static_cast<unsigned char>(bytes[0]) != 14 ||
        bytes.substr(8, 4) != ".FIT") {
        file.error = "no 14-byte FIT header";
        return file;
    }
    file.protocol = static_cast<unsigned char>(bytes[1]);
    file.profile = static_cast<unsigned>(little(bytes, 2, 2));
    const std::uint64_t size = little(bytes, 4, 4);
    if (crc(bytes.substr(0, 12)) != little(bytes, 12, 2))
        file.error = "header CRC";
    else if (size + 16 != bytes.size())
        file.error = "data size is not the file's";
    else if (crc(bytes) != 0)
        file.error = "file CRC";
    if (!file.error.empty()) return file;
    readRecords(bytes.substr(14, size), file);
    return file;
}

} // namespace fitreader
