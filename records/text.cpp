// SPDX-License-Identifier: GPL-2.0-or-later
// Exact, locale-free "%d", "%f" and strftime-style texts, and the block-writing text buffer.
#include "records/text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace records {

namespace {

constexpr std::uint64_t kMicro = 1000000;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// The two digits of `value` % 100.
char* pair(char* out, std::uint64_t value) {
    std::memcpy(out, kDigitPairs + 2 * (value % 100), 2);
    return out + 2;
}

char* twoDigits(char* out, int value) {
    return pair(out, static_cast<std::uint64_t>(value < 0 ? -value : value));
}

// The decimal digits of `value`, without leading zeros, written from the last pair backwards.
char* formatUnsigned(char* out, std::uint64_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value >= 100000000) return std::to_chars(out, out + NUMBER_TEXT_SIZE, value).ptr;
    std::size_t digits = 2;
    for (std::uint64_t bound = 100; value >= bound; bound *= 10)
        ++digits;
    char* const end = out + digits;
    char* first = end;
    while (value >= 10) {
        first -= 2;
        pair(first, value);
        value /= 100;
    }
    if (first != out) *out = static_cast<char>('0' + value);
    return end;
}

// `mantissa` x 2^-`shift` in millionths, rounded to nearest with ties to even, as the C
// library's "%f" rounds the exact binary value under the default rounding mode.
std::uint64_t roundedMillionths(std::uint64_t mantissa, unsigned shift) {
    if (shift >= 64) return 0; // the value is below 2^-40: far below half a millionth
    const std::uint64_t scaled = mantissa * kMicro; // below 2^44: cannot overflow
    std::uint64_t quotient = scaled >> shift;
    const std::uint64_t remainder = scaled - (quotient << shift);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1U) != 0)) ++quotient;
    return quotient;
}

} // namespace

char* formatInt(char* out, std::int64_t value) {
    if (value >= 0) return formatUnsigned(out, static_cast<std::uint64_t>(value));
    *out = '-';
    return formatUnsigned(out + 1, ~static_cast<std::uint64_t>(value) + 1U);
}

char* formatFixed6(char* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t exponent = (bits >> 23) & 0xFFU;
    const std::uint32_t fraction = bits & 0x7FFFFFU;
    if (negative) *out++ = '-';
    if (exponent == 0xFFU) return copyText(out, fraction != 0 ? "nan" : "inf");
    // value = mantissa x 2^(exponent - 150), or x 2^-149 for subnormal numbers
    const std::uint64_t mantissa = exponent == 0 ? fraction : (fraction | 0x800000U);
    const int power = exponent == 0 ? -149 : static_cast<int>(exponent) - 150;
    if (power > 39) {
        // Beyond 2^63 the integer digits need more than 64 bits; rare enough for the library.
        const double magnitude =
            negative ? -static_cast<double>(value) : static_cast<double>(value);
        return std::to_chars(out, out + NUMBER_TEXT_SIZE - 1, magnitude, std::chars_format::fixed,
                             6)
            .ptr;
    }
    std::uint64_t whole = 0;
    std::uint64_t millionths = 0; // below 10^6
    if (power >= 0) {
        whole = mantissa << power;
    } else {
        const std::uint64_t rounded = roundedMillionths(mantissa, static_cast<unsigned>(-power));
        whole = rounded / kMicro;
        millionths = rounded % kMicro;
    }
    out = formatUnsigned(out, whole);
    *out++ = '.';
    out = pair(out, millionths / 10000);
    out = pair(out, millionths / 100);
    return pair(out, millionths);
}

namespace {

constexpr double kPowersOfTen[] = {1,   1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                   1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// The shortest text of `value` for 1e-3 <= |value| < 1000, where the fixed form is never longer
// than the scientific one, so that both of the library's shortest forms agree. The fewest
// decimals k whose nearest multiple of 10^-k lies strictly inside the values that read back as
// `value` are those of the library's text, which among texts of one length picks the nearest.
// Null where the library's own rules decide (out of that range, a tie, a candidate on the edge
// of the interval, a power of two whose interval is lopsided): the caller then asks the library.
char* shortestInRange(char* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto exponent = static_cast<int>((bits >> 23) & 0xFFU);
    const float magnitude = std::fabs(value);
    if (!(magnitude >= 1e-3F && magnitude < 1000.0F) || (bits & 0x7FFFFFU) == 0) return nullptr;
    const double exact = magnitude;
    // Half the float's spacing at `value`: 2^(exponent - 151).
    const double halfSpacing =
        std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023 - 151) << 52);
    // With a step of 10^-k below the spacing some multiple always fits: the fewest decimals lie
    // between 0 and that k, found by halving (a fit at k means a fit at every larger k).
    int low = 0;
    int high = std::min(12, (151 - exponent) * 30103 / 100000 + 1);
    std::uint64_t digits = 0;
    while (true) {
        const int decimals = low == high ? low : (low + high) / 2;
        // Exact products and differences: 24 bits of mantissa times at most 28 bits of 5^12.
        const double scaled = exact * kPowersOfTen[decimals];
        const auto nearest = static_cast<std::uint64_t>(scaled + 0.5);
        const double distance = std::fabs(static_cast<double>(nearest) - scaled);
        const double room = halfSpacing * kPowersOfTen[decimals];
        if (distance == 0.5 || distance == room) return nullptr;
        const bool fits = distance < room;
        if (low == high) {
            if (!fits) return nullptr;
            digits = nearest;
            break;
        }
        if (fits)
            high = decimals;
        else
            low = decimals + 1;
    }
    const auto tens = static_cast<std::uint64_t>(kPowersOfTen[low]);
    if ((bits >> 31) != 0) *out++ = '-';
    out = formatUnsigned(out, digits / tens);
    if (low == 0) return out;
    *out++ = '.';
    std::uint64_t fraction = digits % tens;
    int left = low;
    for (; left >= 2; left -= 2, fraction /= 100)
        pair(out + left - 2, fraction);
    if (left == 1) *out = static_cast<char>('0' + fraction);
    return out + low;
}

} // namespace

char* formatShortest(char* out, float value) {
    if (char* end = shortestInRange(out, value)) return end;
    return std::to_chars(out, out + NUMBER_TEXT_SIZE, value).ptr;
}

char* formatShortestFixed(char* out, float value) {
    if (char* end = shortestInRange(out, value)) return end;
    return std::to_chars(out, out + NUMBER_TEXT_SIZE, value, std::chars_format::fixed).ptr;
}

char* formatIsoSeconds(char* out, const LocalTime& time) {
    if (time.year < 1000 || time.year > 9999) return formatTime(out, "%Y-%m-%dT%H:%M:%S", time);
    const auto year = static_cast<std::uint64_t>(time.year);
    out = pair(pair(out, year / 100), year);
    *out++ = '-';
    out = twoDigits(out, time.month);
    *out++ = '-';
    out = twoDigits(out, time.day);
    *out++ = 'T';
    out = twoDigits(out, time.hour);
    *out++ = ':';
    out = twoDigits(out, time.minute);
    *out++ = ':';
    return twoDigits(out, time.second);
}

char* formatTime(char* out, std::string_view pattern, const LocalTime& time) {
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] != '%' || k + 1 == pattern.size()) {
            *out++ = pattern[k];
            continue;
        }
        switch (pattern[++k]) {
        case 'Y':
            out = formatInt(out, time.year);
            break;
        case 'm':
            out = twoDigits(out, time.month);
            break;
        case 'd':
            out = twoDigits(out, time.day);
            break;
        case 'H':
            out = twoDigits(out, time.hour);
            break;
        case 'M':
            out = twoDigits(out, time.minute);
            break;
        case 'S':
            out = twoDigits(out, time.second);
            break;
        default:
            *out++ = '%';
            *out++ = pattern[k];
        }
    }
    return out;
}

void TextBuffer::attach(std::FILE* stream) {
    flush();
    stream_ = stream;
}

void TextBuffer::fail() {
    if (ok_) error_ = errno;
    ok_ = false;
}

void TextBuffer::flush() {
    if (used_ != 0 && stream_ != nullptr &&
        std::fwrite(storage_.data(), 1, used_, stream_) != used_)
        fail();
    used_ = 0;
}

bool TextBuffer::close() {
    flush();
    if (stream_ != nullptr && std::fclose(stream_) != 0) fail();
    stream_ = nullptr;
    return ok_;
}

void TextBuffer::put(std::string_view text) {
    if (text.size() > storage_.size()) {
        flush();
        if (stream_ != nullptr && std::fwrite(text.data(), 1, text.size(), stream_) != text.size())
            fail();
        return;
    }
    commit(copyText(reserve(text.size()), text));
}

void TextBuffer::putTime(std::string_view pattern, const LocalTime& time) {
    // Every conversion widens by at most 11 characters (a year of int range with its sign).
    commit(formatTime(reserve(pattern.size() * 6 + NUMBER_TEXT_SIZE), pattern, time));
}

} // namespace records
