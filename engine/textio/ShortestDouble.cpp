#include "textio/ShortestDouble.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace nexal {

namespace {

// "00" "01" ... "99"
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// Decimal digits of n > 0: floor(log10 n) + 1, with log10 2 ~ 1233 / 4096
// giving floor(log10 n) or one less from the bit length.
int digitCount(std::uint64_t n) {
    const int guess = (static_cast<int>(std::bit_width(n)) * 1233) >> 12;
    return guess + (n >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Four digits of n < 10^4 at `out`, leading zeros included.
void writeFourDigits(char* out, std::uint32_t n) {
    std::memcpy(out, kDigitPairs.data() + 2 * (n / 100), 2);
    std::memcpy(out + 2, kDigitPairs.data() + 2 * (n % 100), 2);
}

// The digits of n > 0 (at most 17 of them, as the shortest form of a double
// has), ending just before `end`. The low eight digits are split off with
// one 64-bit division and written as two independent groups of four in 32-bit
// arithmetic: a chain of 64-bit divisions by 100 costs twice as much.
void writeDigitsBefore(char* end, std::uint64_t n) {
    if (n >= 100000000) {
        const auto low = static_cast<std::uint32_t>(n % 100000000);
        n /= 100000000;
        writeFourDigits(end - 8, low / 10000);
        writeFourDigits(end - 4, low % 10000);
        end -= 8;
    }
    auto rest = static_cast<std::uint32_t>(n);  // < 10^9
    while (rest >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs.data() + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (rest >= 10) {
        std::memcpy(end - 2, kDigitPairs.data() + 2 * rest, 2);
    } else {
        end[-1] = static_cast<char>('0' + rest);
    }
}

} // namespace

char* writeShortest(char* out, double value) {
    if (value == 0 || !std::isfinite(value))
        return std::to_chars(out, out + kMaxShortestLength, value).ptr;
    // |value| = significand * 10^exponent, significand the shortest digits.
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    const int exponent = decimal.exponent;
    if (exponent >= 0) return std::to_chars(out, out + kMaxShortestLength, value).ptr;
    const std::uint64_t significand = decimal.significand;
    const int digits = digitCount(significand);
    const int scientificExponent = exponent + digits - 1;
    const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    // d[.ddd]e-XX against 0.000ddd or dd.ddd; a tie goes to fixed notation.
    const int scientificLength = digits + (digits > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    const int fixedLength = -exponent >= digits ? 2 - exponent : digits + 1;
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    if (scientificLength < fixedLength) {
        // The digits one place to the right, then the first moved before the point.
        writeDigitsBefore(p + 1 + digits, significand);
        p[0] = p[1];
        if (digits > 1) {
            p[1] = '.';
            p += digits + 1;
        } else {
            p += 1;
        }
        *p++ = 'e';
        *p++ = scientificExponent < 0 ? '-' : '+';
        if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
        std::memcpy(p, kDigitPairs.data() + 2 * (magnitude % 100), 2);
        return p + 2;
    }
    if (-exponent >= digits) {
        // 0.000ddd
        *p++ = '0';
        *p++ = '.';
        const int zeros = -exponent - digits;
        std::memset(p, '0', static_cast<std::size_t>(zeros));
        p += zeros;
        writeDigitsBefore(p + digits, significand);
        return p + digits;
    }
    // ddd.ddd with digits + exponent digits before the point.
    const int whole = digits + exponent;
    writeDigitsBefore(p + 1 + digits, significand);
    std::memmove(p, p + 1, static_cast<std::size_t>(whole));
    p[whole] = '.';
    return p + digits + 1;
}

} // namespace nexal
