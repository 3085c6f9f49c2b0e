// Seeded random numbers: the same seed, the same sequence; ranges hold their bounds.
#include "base/random.h"

#include <gtest/gtest.h>

namespace base
{
namespace
{

TEST(Random, SameSeedGivesSameNumbers)
{
    Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i)
    {
        int x = a.range(0, 10);
        EXPECT_EQ(x, b.range(0, 10));
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 10);
        differs |= x != c.range(0, 10);
        float f = a.range(-1.0f, 1.0f);
        EXPECT_EQ(f, b.range(-1.0f, 1.0f));
        EXPECT_GE(f, -1.0f);
        EXPECT_LE(f, 1.0f);
        (void)c.range(-1.0f, 1.0f);
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(a.range(5, 5), 5) << "an empty range gives its start";
}

} // namespace
} // namespace base
