// The ring of raised events kept for a resume: the newest are kept whole and in order, however the ring wraps.
#include "kept_events.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace platform::detail
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> contents(const KeptEvents& k)
{
    std::vector<Bytes> out;
    Bytes scratch;
    for (std::size_t i = 0; i < k.size(); ++i)
    {
        auto e = k.at(i, scratch);
        out.emplace_back(e.begin(), e.end());
    }
    return out;
}

TEST(KeptEvents, KeepsTheNewestThatFitInOrderAcrossTheRingsEnd)
{
    // What a plain list trimmed from the front to the same bounds keeps, event by event.
    constexpr std::size_t max_bytes = 20, min_bytes = 2;
    KeptEvents kept(max_bytes, min_bytes);
    std::deque<Bytes> expected;
    std::size_t expected_bytes = 0;
    const std::size_t sizes[] = {3, 7, 2, 9, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 11, 20, 4, 6, 1, 8, 3};
    std::uint8_t next = 1;
    for (std::size_t n : sizes)
    {
        Bytes e(n);
        for (auto& b : e)
            b = next++;
        kept.keep(e);
        expected.push_back(e);
        expected_bytes += n;
        while (expected_bytes > max_bytes || expected.size() > max_bytes / min_bytes)
        {
            expected_bytes -= expected.front().size();
            expected.pop_front();
        }
        SCOPED_TRACE(n);
        ASSERT_EQ(contents(kept), std::vector<Bytes>(expected.begin(), expected.end()));
        EXPECT_EQ(kept.bytes(), expected_bytes);
    }
}

TEST(KeptEvents, OneLargerThanTheRingLeavesNothingKept)
{
    KeptEvents kept(8, 1);
    kept.keep(Bytes{1, 2, 3});
    kept.keep(Bytes(9, 4));
    EXPECT_EQ(kept.size(), 0u);
    kept.keep(Bytes{5});
    EXPECT_EQ(contents(kept), std::vector<Bytes>{Bytes{5}});
    kept.clear();
    EXPECT_EQ(kept.size(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
}

} // namespace
} // namespace platform::detail
