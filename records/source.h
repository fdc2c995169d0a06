// SPDX-License-Identifier: GPL-2.0-or-later
// Where records come from: one small interface of random-access reads, over a file or over bytes
// held in memory (standard input, pipes, FIFOs and character devices, which cannot seek).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace records {

// Bytes of records, read by offset. An implementation over another store (a database of records)
// only has to answer these three questions.
class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // The number of bytes the source held when it was opened.
    virtual std::uint64_t size() const = 0;
    // Reads up to `buffer.size()` bytes from byte `offset` on. Returns the number of bytes read
    // (fewer at the end of the source). On a read error returns 0 and sets `error` to the system's
    // error number.
    virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer, int& error) = 0;
    // Empty while the source still holds what it held when it was opened; otherwise why not ("it
    // changed since it was read", or the system's reason it cannot be found).
    virtual std::string changed() const = 0;
};

// What may be read into memory from an input that cannot be read twice: 64 MiB, the size of 64
// full logs. A longer input is an error, not a truncated read.
inline constexpr std::uint64_t MEMORY_INPUT_LIMIT = 64ULL * 1024 * 1024;

// Opens input `path`: "-" is standard input; a regular file is read where it lies; a pipe, FIFO or
// character device is read once into memory, up to MEMORY_INPUT_LIMIT bytes. Returns null with
// `error` set to the reason (the system's, or that the input is too long or a folder).
std::unique_ptr<RecordSource> openSource(const std::string& path, std::string& error);

// A source over `bytes` that are already in memory; never changes.
std::unique_ptr<RecordSource> memorySource(std::vector<std::uint8_t> bytes);

} // namespace records
