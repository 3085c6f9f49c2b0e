// Generation slots: a removed value's id never finds the value that reuses its slot; none never resolves.
#include "base/slot_id.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace base
{
namespace
{

using Id = SlotId<struct TestTag>;

TEST(SlotMap, AStaleIdNeverFindsTheValueThatReusesItsSlot)
{
    // Follows one slot through insert, remove and insert again. The second value gets the same
    // index, so the generation is all that tells `b` from the stale `a`, and the lookup of `a`
    // must give null, not "b".
    SlotMap<std::string, TestTag> map;
    Id a = map.insert("a");
    ASSERT_NE(map.get(a), nullptr);
    EXPECT_EQ(*map.get(a), "a");
    std::string out;
    EXPECT_TRUE(map.remove(a, &out));
    EXPECT_EQ(out, "a");
    EXPECT_FALSE(map.remove(a)) << "removed once only";
    Id b = map.insert("b");
    EXPECT_EQ(b.index, a.index) << "the slot is reused";
    EXPECT_NE(b, a);
    EXPECT_EQ(map.get(a), nullptr);
    EXPECT_EQ(*map.get(b), "b");
    EXPECT_EQ(map.size(), 1u);
}

TEST(SlotMap, NoneAndForeignIdsResolveToNothing)
{
    SlotMap<int, TestTag> map;
    EXPECT_EQ(map.get(Id::none()), nullptr);
    EXPECT_EQ(map.get(Id{}), nullptr);
    EXPECT_EQ(map.get(Id{7, 1}), nullptr) << "past the table";
    Id a = map.insert(1);
    // The index points at a live slot, but the generation is one ahead of it: the lookup needs an
    // exact match.
    EXPECT_EQ(map.get(Id{a.index, a.generation + 1}), nullptr);
    EXPECT_TRUE(Id::none().is_none());
    EXPECT_FALSE(static_cast<bool>(Id::none()));
    EXPECT_TRUE(static_cast<bool>(a));
}

TEST(SlotMap, ValueRoundTripsAndVisitsLiveValuesInSlotOrder)
{
    SlotMap<std::unique_ptr<int>, TestTag> map;
    Id a = map.insert(std::make_unique<int>(1));
    Id b = map.insert(std::make_unique<int>(2));
    map.insert(std::make_unique<int>(3));
    map.remove(b);
    int sum = 0;
    // Each visited value is appended as a decimal digit: 0 * 10 + 1 = 1, then 1 * 10 + 3 = 13. The
    // reverse order would give 31, and a visit to the removed 2 would give 123.
    map.for_each([&](std::unique_ptr<int>& p) { sum = sum * 10 + *p; });
    EXPECT_EQ(sum, 13);
    EXPECT_EQ(Id::from_value(a.value()), a);
    EXPECT_EQ(Id::none().value(), 0u);
}

} // namespace
} // namespace base
