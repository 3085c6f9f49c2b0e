// Seedable uniform random numbers: integers in a half-open range and floats in a closed range.
#pragma once

#include <cstdint>

namespace base
{

/// xoshiro256** seeded through splitmix64: the same seed gives the same sequence on every machine.
class Random
{
public:
    explicit Random(std::uint64_t seed = 1) { reseed(seed); }
    void reseed(std::uint64_t seed);
    [[nodiscard]] std::uint64_t next_u64();
    /// An integer in [min, max); min when the range is empty.
    [[nodiscard]] int range(int min, int max);
    /// A float in [min, max] (both ends reachable).
    [[nodiscard]] float range(float min, float max);
    /// A float in [0, 1].
    [[nodiscard]] float value() { return range(0.0f, 1.0f); }

private:
    std::uint64_t s_[4];
};

} // namespace base
