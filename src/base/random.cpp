// xoshiro256** with splitmix64 seeding.
#include "base/random.h"

namespace base
{

namespace
{
// Advances x through the reference, so successive calls give different words.
std::uint64_t splitmix(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
// k must stay within 1 to 63, since a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
} // namespace

void Random::reseed(std::uint64_t seed)
{
    // The four words come from four different counters, so even seed 0 cannot leave the state all
    // zero, from which the generator would never move.
    for (auto& s : s_)
        s = splitmix(seed);
}

std::uint64_t Random::next_u64()
{
    std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int Random::range(int min, int max)
{
    if (max <= min)
        return min;
    // The difference is taken in 64 bits because it can overflow an int. max is exclusive:
    // range(0, 3) gives 0, 1 or 2.
    auto span = std::uint64_t(std::int64_t(max) - std::int64_t(min));
    return int(std::int64_t(min) + std::int64_t(next_u64() % span));
}

float Random::range(float min, float max)
{
    // Written as a negation so that a NaN bound also returns min.
    if (!(max > min))
        return min;
    // 24 random bits over 2^24 - 1 steps reach both ends exactly.
    double unit = double(next_u64() >> 40) / double((1u << 24) - 1);
    float v = float(min + (double(max) - min) * unit);
    return v > max ? max : v;
}

} // namespace base
