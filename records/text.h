// SPDX-License-Identifier: GPL-2.0-or-later
// Locale-free number and time texts for the reports and exports, and a block-writing text buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "records/time.h"

namespace records {

// Room that any single number text below needs.
inline constexpr std::size_t NUMBER_TEXT_SIZE = 64;

namespace detail {

// "00" to "99", two characters each.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// The digits of `value` (100 or more) without leading zeros; returns the end.
char* formatLargeUnsigned(char* out, std::uint64_t value);

} // namespace detail

// Writes `value` as "%d" would (for any 64-bit value) at `out`; returns the end of the text.
// Inline: a record's values, written a dozen to a row, are mostly below 100.
inline char* formatInt(char* out, std::int64_t value) {
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = ~magnitude + 1U;
    }
    if (magnitude < 10) {
        *out = static_cast<char>('0' + magnitude);
        return out + 1;
    }
    if (magnitude >= 100) return detail::formatLargeUnsigned(out, magnitude);
    std::memcpy(out, detail::kDigitPairs + 2 * magnitude, 2);
    return out + 2;
}

// Writes `value` widened to double as "%f" would in the C locale: six decimals rounded to nearest
// (ties to even), a point as decimal separator, "-" for every negative value including -0, and
// "inf", "-inf", "nan", "-nan". Returns the end of the text (at most NUMBER_TEXT_SIZE bytes).
char* formatFixed6(char* out, float value);

// Writes `value` as std::to_chars(out, end, value) does: the shortest text that reads back as the
// same float, in fixed or scientific form, whichever is shorter. Returns the end of the text.
char* formatShortest(char* out, float value);

// Writes `value` as std::to_chars(out, end, value, std::chars_format::fixed) does: the shortest
// text without exponent that reads back as the same float. Returns the end of the text.
char* formatShortestFixed(char* out, float value);

// Writes `time` as "YYYY-MM-DDTHH:MM:SS" (formatTime's "%Y-%m-%dT%H:%M:%S"). Returns the end.
char* formatIsoSeconds(char* out, const LocalTime& time);

// Writes the time of day `secondsInDay` (below 86400) as "HH:MM:SS". Returns the end.
char* formatTimeOfDay(char* out, std::uint32_t secondsInDay);

// Writes the time of day of `time` as formatTime's "%H:%M:%S" does. Returns the end.
char* formatTimeOfDay(char* out, const LocalTime& time);

// Writes `time` by a strftime pattern limited to %Y, %m, %d, %H, %M, %S and literal characters
// (other conversions are copied as they stand). The same text as strftime's for these numeric
// conversions, without a std::tm and without the locale. Returns the end of the text.
char* formatTime(char* out, std::string_view pattern, const LocalTime& time);

// Copies `text` to `out`; returns the end of the copy. Inline, so that literals copy in a few
// moves.
inline char* copyText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Collects text in `storage` (at least 4 KiB) and writes it to a stream in blocks of the storage's
// size, so that a 20 MB export costs a few hundred writes. A write that fails (a full disk) is
// remembered, so that the export can say it failed instead of reporting a truncated file as done.
// A row is written either piece by piece (put...) or, on the hot paths, by taking room with
// reserve(), formatting into it with the functions above and handing the end to commit().
class TextBuffer {
  public:
    explicit TextBuffer(std::span<char> storage) : storage_(storage) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Sends further text to `stream` (after flushing what is pending to the previous one).
    void attach(std::FILE* stream);
    // Calls `written` each time another `interval` bytes have gone to the stream: a file's writer
    // starts the disk's writeback of what it wrote so far with it, so that the disk works while
    // the rest is formatted and the final sync finds little left to write.
    void everyWritten(std::size_t interval, std::function<void()> written) {
        interval_ = interval;
        written_ = std::move(written);
    }
    void put(std::string_view text);
    void putInt(std::int64_t value) { commit(formatInt(reserve(NUMBER_TEXT_SIZE), value)); }
    void putFixed6(float value) { commit(formatFixed6(reserve(NUMBER_TEXT_SIZE), value)); }
    void putTime(std::string_view pattern, const LocalTime& time);
    // Writes what is pending to the stream.
    void flush();
    // False once a write to a stream has failed.
    bool ok() const { return ok_; }
    // The system's error number of the first failed write or close (0 when none failed or the
    // system gave none).
    int error() const { return error_; }
    // Writes what is pending and closes the attached stream; false if any write or the close
    // failed.
    bool close();

    // Room for `size` more bytes (at most the storage's size), flushing first when the storage is
    // too full.
    char* reserve(std::size_t size) {
        if (storage_.size() - used_ < size) flush();
        return storage_.data() + used_;
    }
    // Takes the text written from the last reserve() up to `end`.
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - storage_.data()); }

  private:
    void fail();

    std::span<char> storage_;
    std::size_t used_ = 0;
    std::FILE* stream_ = nullptr;
    std::function<void()> written_;
    std::size_t interval_ = 0;
    std::size_t sinceWritten_ = 0; // bytes written since written_ was last called
    bool ok_ = true;
    int error_ = 0;
};

} // namespace records
