// The room levels and the menu stage as data: they load, spread spawn points and pickup places over ground a bot
// can walk to, keep their geometry static for batching, and the menu stage has its camera, light and character.
#include "platform/nav.h"
#include "platform/host/present.h"
#include "platform/render_components.h"
#include "platform/world.h"
#include "support/test_world.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace platform
{
namespace
{

const char* const room_levels[] = {"warehouse", "courtyard", "rooftops"};

std::unique_ptr<World> load(const char* scene)
{
    auto w = test::make_engine_world();
    Status s = w->load_scene_now(scene);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().text());
    EXPECT_FALSE(w->content_error().has_value());
    return w;
}

TEST(Levels, SpawnPointsAndPickupPlacesAreSpreadAndReachable)
{
    for (const char* name : room_levels)
    {
        SCOPED_TRACE(name);
        auto w = load(name);
        const NavMesh* nav = w->navigation();
        ASSERT_NE(nav, nullptr);
        std::vector<SceneObject*> spawns;
        w->find_all_with_tag("SP", spawns);
        ASSERT_GE(spawns.size(), 8u);
        SceneObject* root = w->find("spawn_points");
        ASSERT_NE(root, nullptr);
        for (SceneObject* sp : spawns)
            EXPECT_EQ(sp->parent(), root) << sp->path();

        // Spread: the spawn points cover most of the level's floor in both directions, and two storeys where the
        // level has them.
        float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f, y1 = -1e9f;
        for (SceneObject* sp : spawns)
        {
            Vec3 p = sp->position();
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
            y1 = std::max(y1, p.y);
        }
        EXPECT_GT(x1 - x0, 25);
        EXPECT_GT(z1 - z0, 20);
        EXPECT_GT(y1, 2) << "some spawn points are up on the second storey";

        SceneObject* pickups = w->find("pickup_points");
        ASSERT_NE(pickups, nullptr);
        std::vector<std::string> kinds;
        for (std::size_t i = 0; i < pickups->child_count(); ++i)
            kinds.push_back(pickups->child(i)->name().substr(0, pickups->child(i)->name().find('_')));
        for (const char* kind : {"health", "armor", "ammo", "weapon"})
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;

        std::vector<SceneObject*> targets = spawns;
        for (std::size_t i = 0; i < pickups->child_count(); ++i)
            targets.push_back(pickups->child(i));
        Vec3 start = spawns.front()->position();
        for (SceneObject* t : targets)
        {
            NavPath path = nav->find_path(start, t->position(), 1.0f);
            EXPECT_TRUE(path.reached_goal) << t->path() << " cannot be walked to from " << spawns.front()->path();
        }
    }
}

TEST(Levels, GeometryIsStaticSoTheLevelIsBatched)
{
    for (const char* name : room_levels)
    {
        SCOPED_TRACE(name);
        auto w = load(name);
        std::vector<MeshRenderer*> meshes;
        w->find_components(meshes);
        ASSERT_GT(meshes.size(), 30u) << "a dressed level";
        for (MeshRenderer* m : meshes)
            EXPECT_TRUE(m->is_static) << m->object().path();
        std::vector<LightComponent*> lights;
        w->find_components(lights);
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_GT(lights[0]->sky.a, 0) << "each level has its own sky";
    }
}

TEST(Levels, TheMenuStageHasItsCameraLightAndCharacter)
{
    auto w = load("lobby");
    SceneObject* character = w->find_with_tag("Player");
    ASSERT_NE(character, nullptr);
    ASSERT_NE(w->find_component<CameraComponent>(), nullptr);
    ASSERT_NE(w->find_component<LightComponent>(), nullptr);

    ScenePresenter presenter;
    RenderFrame frame;
    test::pump(*w, 1);
    presenter.build(*w, frame, nullptr, nullptr);
    EXPECT_FALSE(presenter.used_fallback_view());
    ScreenPoint p = frame.camera.world_to_screen(character->position() + Vec3{0, 1, 0});
    ASSERT_TRUE(p.in_front);
    EXPECT_GT(p.screen.x, frame.camera.viewport.x * 0.2f);
    EXPECT_LT(p.screen.x, frame.camera.viewport.x * 0.8f);
    EXPECT_GT(p.screen.y, frame.camera.viewport.y * 0.2f);
    EXPECT_LT(p.screen.y, frame.camera.viewport.y * 0.8f);
}

} // namespace
} // namespace platform
