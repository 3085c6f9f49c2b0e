// The frame's draw lists: clearing keeps capacity, and the static digest follows only the static set.
#include "platform/host/render.h"

#include <gtest/gtest.h>

namespace platform
{
namespace
{

// The digest is compared with its first value after each change, so the steps build on one
// another: every change to the static mesh has to be undone before the next comparison that
// expects equality.
TEST(RenderFrame, StaticDigestChangesOnlyWithTheStaticSet)
{
    RenderFrame frame;
    MeshInstance level;
    level.transform = Mat4::trs({1, 0, 0}, {}, Vec3::one());
    level.is_static = true;
    frame.add(level);
    MeshInstance character;
    character.mesh = mesh_id(MeshKind::capsule);
    frame.add(character);
    std::uint64_t first = frame.static_digest();

    frame.meshes[1].transform = Mat4::trs({5, 0, 0}, {}, Vec3::one());
    EXPECT_EQ(frame.static_digest(), first) << "moving a dynamic mesh keeps the static buffers";

    frame.meshes[0].color = {1, 0, 0, 1};
    EXPECT_NE(frame.static_digest(), first);
    // Going back to the default colour must bring the old digest back, so it has to depend on
    // content and not on a count of changes.
    frame.meshes[0].color = {};
    EXPECT_EQ(frame.static_digest(), first);
    frame.meshes[0].is_static = false;
    EXPECT_NE(frame.static_digest(), first);

    // Kept capacity lets the next frame refill the list without allocating again.
    std::size_t capacity = frame.meshes.capacity();
    frame.clear();
    EXPECT_TRUE(frame.meshes.empty());
    EXPECT_EQ(frame.meshes.capacity(), capacity);
}

} // namespace
} // namespace platform
