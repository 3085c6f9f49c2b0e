// The icon atlas: icons are found by name, sit in their own cells and are actually drawn.
#include "platform/host/icons.h"

#include <gtest/gtest.h>

#include <set>

namespace platform
{
namespace
{

// Checks the icon atlas by counting pixels. The coverage helper turns an icon's texture
// coordinates back into a pixel rectangle and counts the opaque pixels in it and on its edge; the
// tests then bound those counts and try lookups of unknown names and ids.
struct Coverage
{
    int lit = 0;
    int border_lit = 0;
};

Coverage coverage(const IconAtlas& atlas, IconId id)
{
    IconUv uv = atlas.uv(id);
    int x0 = int(std::lround(uv.uv0.x * float(atlas.width()))), x1 = int(std::lround(uv.uv1.x * float(atlas.width())));
    int y0 = int(std::lround(uv.uv0.y * float(atlas.height()))),
        y1 = int(std::lround(uv.uv1.y * float(atlas.height())));
    Coverage c;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            // Four bytes per pixel, with alpha as the fourth.
            std::uint8_t a = atlas.pixels()[(std::size_t(y) * std::size_t(atlas.width()) + std::size_t(x)) * 4 + 3];
            bool lit = a > 127;
            c.lit += lit;
            // Border pixels are counted in both totals.
            c.border_lit += lit && (x == x0 || y == y0 || x == x1 - 1 || y == y1 - 1);
        }
    return c;
}

TEST(IconAtlas, EveryIconIsDrawnInsideItsCell)
{
    IconAtlas atlas(64);
    ASSERT_GE(atlas.names().size(), 20u);
    std::set<std::string> unique(atlas.names().begin(), atlas.names().end());
    EXPECT_EQ(unique.size(), atlas.names().size());
    // For a 64 pixel cell this is 62 * 62 = 3844, so an icon must light more than 192 and fewer
    // than 3459 pixels.
    int cell_area = (atlas.cell() - 2) * (atlas.cell() - 2);
    for (const std::string& name : atlas.names())
    {
        SCOPED_TRACE(name);
        IconId id = atlas.find(name);
        ASSERT_TRUE(id.valid());
        Coverage c = coverage(atlas, id);
        EXPECT_GT(c.lit, cell_area / 20);
        EXPECT_LT(c.lit, cell_area * 9 / 10);
        EXPECT_EQ(c.border_lit, 0);
    }
}

TEST(IconAtlas, NamesAndUnknownNames)
{
    IconAtlas atlas;
    EXPECT_TRUE(atlas.find("heart").valid());
    EXPECT_NE(atlas.find("heart"), atlas.find("shield"));
    EXPECT_FALSE(atlas.find("no such icon").valid());
    IconUv whole = atlas.uv({});
    EXPECT_EQ(whole.uv0, (Vec2{0, 0}));
    EXPECT_EQ(whole.uv1, (Vec2{1, 1}));
    // An id past the end falls back to the whole atlas, like the default id.
    IconUv past = atlas.uv({60000});
    EXPECT_EQ(past.uv1, (Vec2{1, 1}));
}

} // namespace
} // namespace platform
