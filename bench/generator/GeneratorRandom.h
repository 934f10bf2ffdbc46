// The generators' random numbers: xoshiro256** (Blackman and Vigna 2018)
// seeded by splitmix64, one independent stream per purpose (the stream number
// is mixed into the seed), normal deviates by Box-Muller. Their own code, so
// that a seed gives the same files on every machine with IEEE doubles and the
// same libm, whatever the standard library's <random> distributions do.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace nexal::bench {

inline constexpr double kRandomPi = 3.14159265358979323846;

inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

class Random {
public:
    Random(std::uint64_t seed, std::uint64_t stream) {
        std::uint64_t mix = seed ^ (stream * 0xD1B54A32D192ED03ULL);
        for (auto& word : state_) word = splitmix64(mix);
    }

    // xoshiro256**
    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // uniform in [0, 1) with 53 random bits
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    double uniform(double low, double high) { return low + (high - low) * uniform(); }

    // uniform in 0..count-1
    std::size_t below(std::size_t count) {
        const auto k = static_cast<std::size_t>(uniform() * static_cast<double>(count));
        return std::min(k, count - 1);
    }

    // standard normal, Box-Muller (both deviates of a pair are used)
    double normal() {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        const double u1 = 1.0 - uniform();  // (0, 1]: log stays finite
        const double u2 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        spare_ = radius * std::sin(2.0 * kRandomPi * u2);
        hasSpare_ = true;
        return radius * std::cos(2.0 * kRandomPi * u2);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::array<std::uint64_t, 4> state_{};
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

}  // namespace nexal::bench
