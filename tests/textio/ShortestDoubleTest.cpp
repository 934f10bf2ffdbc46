// writeShortest writes exactly what std::to_chars(first, last, value) writes:
// checked on the awkward values (notation boundaries, three-digit exponents,
// subnormals, the cases passed to to_chars) and on two million others drawn
// from the bit patterns, the magnitudes and the shapes of cofactor values.
#include "textio/ShortestDouble.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace nexal {
namespace {

std::string standard(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string shortest(double value) {
    char text[kMaxShortestLength];
    return std::string(text, writeShortest(text, value));
}

TEST(ShortestDouble, TheAwkwardValuesAreWrittenAsToCharsWritesThem) {
    using limits = std::numeric_limits<double>;
    const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 0.001, 0.0001, 0.00012345678901234567, 1e-5,
        1.5e-5, 0.000123, 123.456, 9.999999999999999e-5, 1e-100, 1.234e-100, 1e-99,
        5e-324, -5e-324, limits::min(), -limits::min(), limits::denorm_min() * 12345,
        limits::max(), 1e22, 1e23, 1.2345678901234567e21, 123456.0, 1e15, 9007199254740993.0,
        2.0 / 3.0, 1.0 / 3.0 * 1e-7, -2.2250738585072014e-308, 4.35e-6, 1.0000000000000002,
        0.30000000000000004, limits::infinity(), -limits::infinity(), limits::quiet_NaN(),
    };
    for (const double value : values) EXPECT_EQ(shortest(value), standard(value)) << value;
}

TEST(ShortestDouble, TwoMillionDrawnValuesAreWrittenAsToCharsWritesThem) {
    std::mt19937_64 random(20261213);
    std::normal_distribution<double> cofactor(0.0, 1e-6);
    std::uniform_real_distribution<double> decade(-320.0, 308.0);
    int differing = 0;
    for (int k = 0; k < 2000000; ++k) {
        double value = 0;
        switch (k % 4) {
        case 0: value = std::bit_cast<double>(random()); break;
        case 1: value = cofactor(random); break;
        case 2: value = std::pow(10.0, decade(random)) * ((random() & 1) != 0 ? 1 : -1); break;
        default: value = std::round(cofactor(random) * 1e12) / 1e6; break;  // few digits
        }
        if (shortest(value) != standard(value) && ++differing <= 10)
            ADD_FAILURE() << std::bit_cast<std::uint64_t>(value) << ": " << shortest(value)
                          << " against " << standard(value);
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace nexal
