// SPDX-License-Identifier: GPL-2.0-or-later
// Exact, locale-free "%d", "%f" and strftime-style texts, and the block-writing text buffer.
#include "records/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace records {

namespace {

constexpr std::uint64_t kMicro = 1000000;

// The two digits of `value` % 100.
char* pair(char* out, std::uint64_t value) {
    std::memcpy(out, detail::kDigitPairs + 2 * (value % 100), 2);
    return out + 2;
}

char* pairBelow100(char* out, std::uint32_t value) {
    std::memcpy(out, detail::kDigitPairs + 2 * value, 2);
    return out + 2;
}

char* twoDigits(char* out, int value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return pairBelow100(out, (value < 0 ? 0U - bits : bits) % 100);
}

// The decimal digits of `value`, without leading zeros, written from the last pair backwards.
char* formatUnsigned(char* out, std::uint64_t value) {
    // The values of a record (altitudes, temperatures, speeds, revolutions) are short: their
    // lengths are told apart by a comparison or two.
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) return pair(out, value);
    if (value < 10000) {
        if (value < 1000) {
            *out = static_cast<char>('0' + value / 100);
            return pair(out + 1, value);
        }
        return pair(pair(out, value / 100), value);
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

char* detail::formatLargeUnsigned(char* out, std::uint64_t value) {
    return formatUnsigned(out, value);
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
    // Coordinates have whole parts below 100 (written inline) and millionths that fit 32 bits.
    out =
        whole < 100 ? formatInt(out, static_cast<std::int64_t>(whole)) : formatUnsigned(out, whole);
    *out++ = '.';
    const auto small = static_cast<std::uint32_t>(millionths);
    out = pairBelow100(out, small / 10000);
    out = pairBelow100(out, small / 100 % 100);
    return pairBelow100(out, small % 100);
}

namespace {

constexpr std::uint64_t kPowersOfFive[] = {
    1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};
constexpr std::uint64_t kPowersOfTen[] = {
    1,        10,        100,        1000,        10000,        100000,       1000000,
    10000000, 100000000, 1000000000, 10000000000, 100000000000, 1000000000000};

// The floats of 1e-3 <= |value| < 1000: their biased exponents, and the bit patterns at the ends.
constexpr std::uint32_t kLowestBits = 0x3A83126FU;   // 1e-3F
constexpr std::uint32_t kBeyondBits = 0x447A0000U;   // 1000.0F
constexpr int kFirstExponent = 117;                  // of 1e-3F
constexpr int kExponents = 136 - kFirstExponent + 1; // up to that of 1000.0F

// Per exponent: decimals that always fit (a step of 10^-k below the float's spacing 2^(e-150)
// leaves some multiple inside the interval, and a fit at k means a fit at every larger k).
struct Start {
    int decimals;
    unsigned shift; // t = 151 - exponent - decimals: the value x 10^k is 2m x 5^k / 2^t
};
constexpr std::array<Start, kExponents> kStarts = [] {
    std::array<Start, kExponents> starts{};
    for (int k = 0; k < kExponents; ++k) {
        const int exponent = kFirstExponent + k;
        const int decimals = (151 - exponent) * 30103 / 100000 + 1;
        starts[static_cast<std::size_t>(k)] = {decimals,
                                               static_cast<unsigned>(151 - exponent - decimals)};
    }
    return starts;
}();
static_assert(kStarts.back().shift >= 2 && kStarts.front().decimals <= 12);

// The digits of `value` below 1000, without leading zeros.
char* smallWhole(char* out, std::uint64_t value) {
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    if (value >= 10) return pair(out, value);
    *out = static_cast<char>('0' + value);
    return out + 1;
}

// The decimals of the shortest text, and its digits (the text times 10^decimals), of a float
// with these bits and 1e-3 <= |value| < 1000. The fewest decimals k whose nearest multiple of
// 10^-k lies strictly inside the values that read back as the float are those of the library's
// text, which among texts of one length picks the nearest. False where the library's own rules
// decide (a tie, a candidate on the edge of the interval).
// All in integers: with X = 2m x 5^k (m the float's 24-bit mantissa) the value x 10^k is X / 2^t
// and half the float's spacing x 10^k is 5^k / 2^t, so the nearest multiple n fits when
// |n x 2^t - X| < 5^k. X stays below 2^53 (5^12 is below 2^28).
bool fewestDecimals(std::uint32_t bits, int& decimals, std::uint64_t& digits) {
    const std::uint64_t twiceMantissa = 2 * ((bits & 0x7FFFFFU) | 0x800000U);
    const Start start = kStarts[((bits >> 23) & 0xFFU) - kFirstExponent];
    // The nearest multiple of 10^-decimals: 1 and its digits when it fits, 0 when it does not,
    // -1 on a tie or the edge. One decimal less is one bit more of shift.
    const auto test = [twiceMantissa, &digits](int k, unsigned shift) {
        const std::uint64_t five = kPowersOfFive[k];
        const std::uint64_t scaled = twiceMantissa * five;
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        const std::uint64_t nearest = (scaled + half) >> shift;
        const std::uint64_t over = nearest << shift;
        const std::uint64_t distance = over > scaled ? over - scaled : scaled - over;
        if (distance == half || distance == five) return -1;
        if (distance > five) return 0;
        digits = nearest;
        return 1;
    };
    // Most values need the start's decimals or one less: that one is tried first.
    decimals = start.decimals - 1;
    int fits = test(decimals, start.shift + 1);
    if (fits < 0) return false;
    if (fits == 0) {
        decimals = start.decimals;
        return test(decimals, start.shift) == 1;
    }
    for (unsigned shift = start.shift + 2; decimals > 0; ++shift) {
        fits = test(decimals - 1, shift);
        if (fits < 0) return false;
        if (fits == 0) break;
        --decimals;
    }
    return true;
}

// Writes the `decimals` digits of `fraction` (below 10^decimals), leading zeros included.
char* writeDecimals(char* out, std::uint64_t fraction, int decimals) {
    int left = decimals;
    if (decimals <= 9) {
        // Up to nine decimals (every coordinate's) fit 32 bits: cheaper pairs.
        auto rest = static_cast<std::uint32_t>(fraction);
        for (; left >= 2; left -= 2) {
            const std::uint32_t upper = rest / 100;
            pairBelow100(out + left - 2, rest - upper * 100);
            rest = upper;
        }
        if (left == 1) *out = static_cast<char>('0' + rest);
        return out + decimals;
    }
    for (; left >= 2; left -= 2, fraction /= 100)
        pair(out + left - 2, fraction);
    if (left == 1) *out = static_cast<char>('0' + fraction);
    return out + decimals;
}

// The shortest text of `value` for 1e-3 <= |value| < 1000, where the fixed form is never longer
// than the scientific one, so that both of the library's shortest forms agree. Null where the
// library's own rules decide (out of that range, a tie, a candidate on the edge of the interval,
// a power of two whose interval is lopsided): the caller then asks the library.
char* shortestInRange(char* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFU;
    if (magnitude - kLowestBits >= kBeyondBits - kLowestBits || (bits & 0x7FFFFFU) == 0)
        return nullptr;
    int decimals = 0;
    std::uint64_t digits = 0;
    if (!fewestDecimals(bits, decimals, digits)) return nullptr;
    if ((bits >> 31) != 0) *out++ = '-';
    if (decimals == 0) return smallWhole(out, digits);
    // With decimals the text lies on the value's side of every whole number (else that number,
    // inside the interval too, would be the shorter text): its whole part is the value's, and no
    // division is needed.
    const auto whole = static_cast<std::uint64_t>(std::fabs(value));
    out = smallWhole(out, whole);
    *out++ = '.';
    return writeDecimals(out, digits - whole * kPowersOfTen[decimals], decimals);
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

char* formatTimeOfDay(char* out, std::uint32_t secondsInDay) {
    out = pairBelow100(out, secondsInDay / 3600);
    *out++ = ':';
    out = pairBelow100(out, secondsInDay / 60 % 60);
    *out++ = ':';
    return pairBelow100(out, secondsInDay % 60);
}

char* formatTimeOfDay(char* out, const LocalTime& time) {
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
    if (used_ != 0 && stream_ != nullptr) {
        if (std::fwrite(storage_.data(), 1, used_, stream_) != used_) {
            fail();
        } else if (written_ && (sinceWritten_ += used_) >= interval_) {
            sinceWritten_ = 0;
            written_();
        }
    }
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
