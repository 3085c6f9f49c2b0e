// A body-part slot: showing, stepping and drawing its part.
#include "frontend/character_parts_changer.h"

#include "platform/dump.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

const char* part_type_name(CharacterPartType t)
{
    switch (t)
    {
    case CharacterPartType::face: return "face";
    case CharacterPartType::heat: return "heat";
    case CharacterPartType::torso: return "torso";
    case CharacterPartType::skin: return "skin";
    }
    return "?";
}

void character_parts_changer::SetPart(int index)
{
    cur_part_index = index;
    if (SceneObject* old = cur_part_obj.get())
    {
        // The old part goes at the end of the frame; hidden now, so the slot never shows two parts at once.
        old->set_active(false);
        world().destroy(*old);
    }
    cur_part_obj = {};
    if (index < 0)
        return;
    if (index >= part_count() || !parts[std::size_t(index)])
    {
        world().log().warning("look", object().path() + ": no " + part_type_name(ptype) + " part " +
                                          std::to_string(index) + "; the slot stays empty");
        cur_part_index = -1;
        return;
    }
    // Our characters are rigid: a part made under its slot moves with the bone the slot hangs from, a torso
    // included, so no skeleton is handed over.
    SceneObject& slot = object();
    auto made = world().instantiate(*parts[std::size_t(index)], slot.position(), slot.rotation(), &slot);
    if (!made.ok())
    {
        world().log().error("look", "part " + std::to_string(index) + " of " + slot.path() + ": " +
                                        made.error().text());
        cur_part_index = -1;
        return;
    }
    cur_part_obj = made.value();
}

int character_parts_changer::ChangePart(int step)
{
    int n = part_count();
    int next = cur_part_index + step;
    // >= rather than ==, so an index from elsewhere that is already past the end steps back into range.
    if (next >= n)
        next = -1;
    else if (next < -1)
        next = n - 1;
    SetPart(next);
    return cur_part_index;
}

int character_parts_changer::Randomize()
{
    if (parts.empty())
    {
        SetPart(-1);
        return -1;
    }
    SetPart(world().random().range(0, part_count()));
    return cur_part_index;
}

void character_parts_changer::dump_state(DumpWriter& out) const
{
    out.field("ptype", part_type_name(ptype));
    out.field("cur_part_index", cur_part_index);
    out.field("parts", part_count());
}

} // namespace game
