// The look: stepping and drawing parts and skins, dressing characters from records, the characters window.
#include "frontend/character_material_changer.h"
#include "frontend/character_parts_changer.h"
#include "menu_fixture.h"

#include "platform/render_components.h"

#include <gtest/gtest.h>

using game::CharacterPartType;
using game::character_material_changer;
using game::character_parts_changer;
using test::Menu;

namespace
{

// Checks that a character's parts and skin, the record behind them and the save file stay in step.
// Each test builds a Menu over a temporary folder, then changes the look through a changer, the
// window's arrows, LoadCaracter or a random draw. The helpers look below a given character for the
// slot with a wanted ptype, the skin changer or the colour at a path, so the same checks serve the
// menu character and fresh copies of the prefab. Part index -1 means an empty slot, while skins
// start at 0. Checks on the file come after the background writes have finished.
character_parts_changer* slot(platform::SceneObject& character, CharacterPartType t)
{
    std::vector<character_parts_changer*> all;
    character.get_components_in_children(all);
    for (auto* c : all)
        if (c->ptype == t)
            return c;
    return nullptr;
}

// Takes the first skin changer found below the character, where slot() has to pick among several
// changers by ptype.
character_material_changer* skin(platform::SceneObject& character)
{
    return character.get_component_in_children<character_material_changer>();
}

// The path is relative to the character and must name a child with a MeshRenderer, because both
// lookups are dereferenced unchecked.
platform::Color colour_of(platform::SceneObject& character, const char* path)
{
    return character.find_child(path)->get_component<platform::MeshRenderer>()->color;
}

} // namespace

// With 3 parts a slot cycles through four states, -1 to 2, while the 6 skins cycle through 0 to 5
// only.
TEST(Customisation, PartsStepThroughTheEmptySlotAndSkinsWrap)
{
    test::TempFolder dir;
    Menu g(dir.path());
    character_parts_changer* face = slot(*g.menu->menu_character, CharacterPartType::face);
    character_material_changer* body = skin(*g.menu->menu_character);
    ASSERT_TRUE(face && body);
    ASSERT_EQ(face->part_count(), 3);
    ASSERT_EQ(body->material_count(), 6);
    struct Case
    {
        int from, step, to;
    };
    // The last two cases start out of range and end where the nearest valid index would: 7 by 1
    // gives -1, as 2 by 1 does, and -5 by -1 gives 2, as -1 by -1 does.
    const Case parts[] = {{2, 1, -1}, {-1, 1, 0}, {0, -1, -1}, {-1, -1, 2}, {0, 1, 1}, {7, 1, -1}, {-5, -1, 2}};
    for (const Case& c : parts)
    {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.step));
        face->cur_part_index = c.from;
        EXPECT_EQ(face->ChangePart(c.step), c.to);
        // The part object must exist exactly when the index is not -1, so stepping onto the empty
        // slot has to drop the old object.
        EXPECT_EQ(bool(face->cur_part_obj), c.to >= 0);
    }
    const Case skins[] = {{5, 1, 0}, {0, -1, 5}, {2, 1, 3}};
    for (const Case& c : skins)
    {
        SCOPED_TRACE("skin " + std::to_string(c.from) + " by " + std::to_string(c.step));
        body->cur_material = c.from;
        EXPECT_EQ(body->ChangeMaterial(c.step), c.to);
    }
    // A drawn part is never the empty slot.
    for (int i = 0; i < 40; ++i)
    {
        // Many draws are needed because one proves little: if -1 were as likely as each of the
        // three parts, 40 draws would miss it only about once in 100,000 runs.
        int drawn = face->Randomize();
        EXPECT_GE(drawn, 0);
        EXPECT_LT(drawn, 3);
    }
}

TEST(Customisation, TheWindowsArrowsChangeTheRecordAndClosingSaves)
{
    test::TempFolder dir;
    Menu g(dir.path());
    ASSERT_TRUE(g.click("main_menu/lobby/customize"));
    EXPECT_TRUE(g.menu->characters_window->active_self());
    EXPECT_FALSE(g.menu->lobby_window->active_self());
    // The first start draws a random look, so the record and the character are first put at known
    // indices. Three of the four clicks below then cross an end: face 0 back to -1, heat 2 on to
    // -1 and skin 5 on to 0. Torso takes a plain step from 1 to 2.
    g.menu->LoadCaracter(*g.menu->menu_character, [&] {
        auto pd = g.menu->my_player;
        pd->face_index = 0, pd->heat_index = 2, pd->torso_index = 1, pd->skin_index = 5;
        return pd;
    }());
    ASSERT_TRUE(g.click("main_menu/characters/face/prev"));
    ASSERT_TRUE(g.click("main_menu/characters/heat/next"));
    ASSERT_TRUE(g.click("main_menu/characters/torso/next"));
    ASSERT_TRUE(g.click("main_menu/characters/skin/next"));
    EXPECT_EQ(g.me().face_index, -1);
    EXPECT_EQ(g.me().heat_index, -1);
    EXPECT_EQ(g.me().torso_index, 2);
    EXPECT_EQ(g.me().skin_index, 0);
    ASSERT_TRUE(g.click("main_menu/characters/close"));
    EXPECT_TRUE(g.menu->lobby_window->active_self());
    // Read back from the disk rather than from the record, which already held these values before
    // the window was closed.
    game::PlayerSave s = g.saved();
    EXPECT_EQ(s.face, -1);
    EXPECT_EQ(s.heat, -1);
    EXPECT_EQ(s.torso, 2);
    EXPECT_EQ(s.skin, 0);
}

TEST(Customisation, DressingFollowsTheRecordOnEveryCharacter)
{
    test::TempFolder dir;
    Menu g(dir.path());
    auto made = [&] {
        auto r = g.world->instantiate(*g.menu->players_prefab, {}, {});
        EXPECT_TRUE(r.ok());
        return r.value();
    };
    platform::SceneObject& a = *made();
    platform::SceneObject& b = *made();
    auto pd = std::make_shared<game::PlayerData>();
    pd->name = "Rex";
    pd->face_index = 1, pd->heat_index = 0, pd->torso_index = 2, pd->skin_index = 3;
    g.menu->LoadCaracter(a, pd);
    // The same record is changed and reused for the second character. The first must keep torso 2,
    // because dressing happens during the call and does not follow later edits.
    pd->torso_index = -1, pd->skin_index = 1;
    g.menu->LoadCaracter(b, pd);
    test::pump(*g.world, 1);

    // Each part hangs from the slot of the character it was made for.
    character_parts_changer* torso_a = slot(a, CharacterPartType::torso);
    ASSERT_TRUE(torso_a->cur_part_obj);
    // Both characters come from one prefab, so the parent and the root are compared by address: a
    // part hung on the other copy would have the same names.
    EXPECT_EQ(torso_a->cur_part_obj->parent(), &torso_a->object());
    EXPECT_EQ(&torso_a->cur_part_obj->root(), &a);
    EXPECT_EQ(torso_a->cur_part_obj->name(), "torso_pack");
    EXPECT_EQ(slot(a, CharacterPartType::face)->cur_part_obj->name(), "face_mask");
    // An empty slot shows nothing.
    EXPECT_EQ(slot(b, CharacterPartType::torso)->cur_part_index, -1);
    EXPECT_EQ(slot(b, CharacterPartType::torso)->object().child_count(), 0u);
    // Skins differ where they show: shirt, trousers and face.
    for (const char* path : {"hips/spine", "hips/leg_l", "hips/spine/head"})
    {
        SCOPED_TRACE(path);
        platform::Color ca = colour_of(a, path), cb = colour_of(b, path);
        // One differing channel is enough to tell skin 3 from skin 1.
        EXPECT_TRUE(ca.r != cb.r || ca.g != cb.g || ca.b != cb.b);
    }

    // Dressing again replaces the part rather than adding one.
    pd->torso_index = 0;
    g.menu->LoadCaracter(a, pd);
    test::pump(*g.world, 1);
    EXPECT_EQ(slot(a, CharacterPartType::torso)->object().child_count(), 1u);
    EXPECT_EQ(slot(a, CharacterPartType::torso)->cur_part_obj->name(), "torso_vest");
}

TEST(Customisation, IndicesFromElsewhereShowTheNearestChoice)
{
    test::TempFolder dir;
    Menu g(dir.path());
    auto copy = g.world->instantiate(*g.menu->players_prefab, {}, {});
    ASSERT_TRUE(copy.ok());
    // Another member's record, from a build with more parts and skins.
    auto pd = std::make_shared<game::PlayerData>();
    pd->name = "Vex";
    // Parts are limited to -1 to 2 and skins to 0 to 5. So face 9 becomes 2, heat -4 becomes the
    // empty slot, torso 1 stays and skin -3 becomes 0.
    pd->face_index = 9, pd->heat_index = -4, pd->torso_index = 1, pd->skin_index = -3;
    g.menu->LoadCaracter(*copy.value(), pd);
    EXPECT_EQ(slot(*copy.value(), CharacterPartType::face)->cur_part_index, 2);
    EXPECT_EQ(slot(*copy.value(), CharacterPartType::heat)->cur_part_index, -1);
    EXPECT_EQ(skin(*copy.value())->cur_material, 0);
    // The record itself is corrected along with the changer, so later readers of it see the index
    // that is shown.
    EXPECT_EQ(pd->face_index, 2);
    EXPECT_TRUE(g.log->contains("Vex's face index 9 is out of range; showing 2"));
    EXPECT_TRUE(g.log->contains("Vex's skin index -3 is out of range; showing 0"));
}

TEST(Customisation, RandomLookIsStoredInTheRecordOnly)
{
    test::TempFolder dir;
    Menu g(dir.path());
    auto file = [&] {
        // A save still waiting in the background would leave the old bytes on disk and let the
        // final comparison pass wrongly.
        g.world->storage()->finish_writes();
        std::ifstream in(g.save_path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string before = file();
    // The counter is not handed to the game; it only repeats the draw five times in the same
    // world.
    for (int seed = 0; seed < 5; ++seed)
    {
        g.menu->RandomizeCharacter();
        EXPECT_EQ(slot(*g.menu->menu_character, CharacterPartType::face)->cur_part_index, g.me().face_index);
        EXPECT_EQ(slot(*g.menu->menu_character, CharacterPartType::heat)->cur_part_index, g.me().heat_index);
        EXPECT_EQ(slot(*g.menu->menu_character, CharacterPartType::torso)->cur_part_index, g.me().torso_index);
        EXPECT_EQ(skin(*g.menu->menu_character)->cur_material, g.me().skin_index);
        EXPECT_GE(g.me().face_index, 0);
    }
    // Saved only when the window closes or the money changes.
    EXPECT_EQ(file(), before);
}
