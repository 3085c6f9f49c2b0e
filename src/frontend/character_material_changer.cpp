// The body's skin: setting, stepping and drawing it.
#include "frontend/character_material_changer.h"
#include "frontend/sound_values.h"

#include "platform/dump.h"
#include "platform/render_components.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

// Paints one of a list of colour sets on the meshes of a body. Creation only looks up the renderer
// of the component's own object; ChangeMaterial and Randomize pick an index and hand it to
// SetMaterial, which corrects it, keeps it in cur_material and does the colouring. With an empty
// list these three change nothing.
void character_material_changer::on_create()
{
    rend = object().get_component<MeshRenderer>();
}

void character_material_changer::SetMaterial(int index)
{
    if (materials.empty())
        return;
    int sound = sound_skin_index(index, material_count());
    if (sound != index)
        world().log().warning("look", object().path() + ": no skin " + std::to_string(index) + "; showing skin " +
                                          std::to_string(sound));
    cur_material = sound;
    const CharacterMaterial& m = *materials[std::size_t(sound)];
    auto paint = [&](const std::vector<std::string>& paths, Color c) {
        for (const std::string& p : paths)
        {
            SceneObject* o = p.empty() ? &object() : object().find_child(p);
            if (MeshRenderer* r = o ? o->get_component<MeshRenderer>() : nullptr)
                r->color = c;
        }
    };
    if (MeshRenderer* r = rend.get())
        r->color = m.trousers;
    // The order matters: a mesh listed in two groups keeps the colour painted last, so skin wins
    // over cloth and cloth over trousers.
    paint(trousers_meshes, m.trousers);
    paint(cloth_meshes, m.cloth);
    paint(skin_meshes, m.skin);
}

int character_material_changer::ChangeMaterial(int step)
{
    if (materials.empty())
        return 0;
    int n = material_count();
    // With 3 skins, +1 from 2 gives 3 and wraps to 0, and -1 from 0 wraps to 2. A longer step past
    // an end also lands on the opposite end, not on a remainder.
    int next = cur_material + step;
    if (next >= n)
        next = 0;
    else if (next < 0)
        next = n - 1;
    SetMaterial(next);
    return cur_material;
}

int character_material_changer::Randomize()
{
    if (materials.empty())
        return 0;
    SetMaterial(world().random().range(0, material_count()));
    return cur_material;
}

void character_material_changer::dump_state(DumpWriter& out) const
{
    out.field("cur_material", cur_material);
    out.field("materials", material_count());
    if (cur_material >= 0 && cur_material < material_count())
        out.field("material", materials[std::size_t(cur_material)]->name);
}

} // namespace game
