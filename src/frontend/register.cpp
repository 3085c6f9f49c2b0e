// The front end's component types and their designer fields.
#include "frontend/billing.h"
#include "frontend/character_material_changer.h"
#include "frontend/character_parts_changer.h"
#include "frontend/frontend_components.h"
#include "frontend/weapon_card.h"

#include "platform/assets.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

namespace
{

// Resolves the template names to loaded parts, then turns the slot name into ptype. A template
// that cannot be loaded fails the field and returns at once: the parts before it stay in the list
// and ptype keeps its earlier value.
void load_parts(character_parts_changer& c, Fields& f)
{
    std::vector<std::string> names;
    f.read("parts", names);
    c.parts.clear();
    for (const std::string& n : names)
    {
        // The names can be read without a world but not turned into templates, so the list stays
        // empty then and the slot name is still checked.
        if (!f.world())
            break;
        auto t = f.world()->assets().load_template(n);
        if (!t.ok())
        {
            f.fail("parts", t.error().text());
            return;
        }
        c.parts.push_back(t.value());
    }
    std::string type;
    f.read("ptype", type);
    if (type == "face")
        c.ptype = CharacterPartType::face;
    else if (type == "heat")
        c.ptype = CharacterPartType::heat;
    else if (type == "torso")
        c.ptype = CharacterPartType::torso;
    else
        f.fail("ptype", "a part slot is \"face\", \"heat\" or \"torso\"");
}

// The per-record callback that read_records gets below; it fills one material and leaves the list
// to its caller.
void load_material(CharacterMaterial& m, Fields& f)
{
    f.read("name", m.name);
    f.read("cloth", m.cloth);
    f.read("trousers", m.trousers);
    f.read("skin", m.skin);
}

} // namespace

// The method names are repeated here as text, so renaming a weapon_card method does not rename its
// action.
void register_frontend_components(Registry& r)
{
    r.add<character_parts_changer>("character_parts_changer").fields(load_parts);
    r.add<character_material_changer>("character_material_changer")
        .fields([](character_material_changer& c, Fields& f) {
            f.read_records<CharacterMaterial>("materials", c.materials, load_material);
            f.read("cloth_meshes", c.cloth_meshes);
            f.read("trousers_meshes", c.trousers_meshes);
            f.read("skin_meshes", c.skin_meshes);
        });
    r.add<weapon_card>("weapon_card")
        .action("PluseAccuracy", &weapon_card::PluseAccuracy)
        .action("PluseSpeed", &weapon_card::PluseSpeed)
        .action("UnlockLaser", &weapon_card::UnlockLaser);
    r.add<billing>("billing");
}

} // namespace game
