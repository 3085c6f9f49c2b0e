// The character's look: dressing a character from a record, and the characters window of the menu.
#include "core/main_menu.h"
#include "frontend/character_material_changer.h"
#include "frontend/character_parts_changer.h"
#include "frontend/sound_values.h"

#include "platform/ui.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

namespace
{

// Changers under a character: its active descendants and itself, in hierarchy order.
std::vector<character_parts_changer*> part_changers(SceneObject& o)
{
    std::vector<character_parts_changer*> found;
    o.get_components_in_children(found);
    return found;
}

character_material_changer* material_changer(SceneObject& o)
{
    return o.get_component_in_children<character_material_changer>();
}

// When several active slots share a type, hierarchy order decides; null means the character has
// none.
character_parts_changer* first_changer(SceneObject& o, CharacterPartType t)
{
    for (character_parts_changer* c : part_changers(o))
        if (c->ptype == t)
            return c;
    return nullptr;
}

// Points into the record itself, so a caller can read the index and overwrite it in place. The
// pointer is good only while `pd` lives.
int* index_of(PlayerData& pd, CharacterPartType t)
{
    switch (t)
    {
    case CharacterPartType::face: return &pd.face_index;
    case CharacterPartType::heat: return &pd.heat_index;
    case CharacterPartType::torso: return &pd.torso_index;
    case CharacterPartType::skin: return &pd.skin_index;
    }
    return nullptr;
}

// A record from a file or from another member may name a part a build of ours does not have; the character then
// shows the nearest one, and the record says so too.
void take_sound_index(World& w, PlayerData& pd, const char* what, int& index, int sound)
{
    if (sound == index)
        return;
    w.log().warning("look", pd.name.value_or("a character") + "'s " + what + " index " + std::to_string(index) +
                                " is out of range; showing " + std::to_string(sound));
    // Written after the warning, which still needs the old number. `index` refers to the record's
    // own field, so the correction stays in the record.
    index = sound;
}

} // namespace

// Gives a character without look changers copies of the pattern's, each on the object at the same
// relative path. One active changer of either kind counts as already fitted and ends the call.
// Only the choices are copied, not the pattern's current index, so nothing is shown until a later
// call such as LoadCaracter sets it.
void main_menu::fit_look(SceneObject& character)
{
    if (character.get_component_in_children<character_parts_changer>() || material_changer(character))
        return;
    SceneObject* pattern = character_pattern();
    if (!pattern)
        return;
    // The same slots by the same paths: the template's designer data is the one place a look is described.
    auto counterpart = [&](const SceneObject& o) -> SceneObject* {
        // The path grows from the leaf upwards: a slot at body/head under the pattern gives
        // "head", then "body/head". The pattern's own name is left out, so a changer on the
        // pattern itself gives an empty path and maps to `character`.
        std::string path;
        for (const SceneObject* p = &o; p && p != pattern; p = p->parent())
            path = path.empty() ? p->name() : p->name() + "/" + path;
        SceneObject* found = path.empty() ? &character : character.find_child(path);
        if (!found)
            world().log().warning("look", character.path() + " has no " + path + " for its look");
        return found;
    };
    std::vector<character_parts_changer*> slots;
    pattern->get_components_in_children(slots, true);
    for (character_parts_changer* from : slots)
        if (SceneObject* o = counterpart(from->object()))
        {
            auto& to = o->add_component<character_parts_changer>();
            to.parts = from->parts;
            to.ptype = from->ptype;
        }
    if (auto* from = pattern->get_component_in_children<character_material_changer>(true))
        if (SceneObject* o = counterpart(from->object()))
        {
            auto& to = o->add_component<character_material_changer>();
            // The list holds shared pointers, so the characters share the skin objects and a
            // colour edited in one reaches the others at their next SetMaterial. The mesh paths
            // start at the changer's object, so they need the same hierarchy below it here.
            to.materials = from->materials;
            to.cloth_meshes = from->cloth_meshes;
            to.trousers_meshes = from->trousers_meshes;
            to.skin_meshes = from->skin_meshes;
        }
}

// Works in both directions: the record dresses the character, and an index that does not fit is
// corrected in the record. A null record leaves the present look alone.
void main_menu::LoadCaracter(SceneObject& character, const std::shared_ptr<PlayerData>& pd)
{
    if (!pd)
        return;
    for (character_parts_changer* c : part_changers(character))
    {
        int* index = index_of(*pd, c->ptype);
        if (!index || c->ptype == CharacterPartType::skin)
            continue;
        // Corrected before the call, because SetPart answers an index past the last part with an
        // empty slot, not with the nearest part.
        take_sound_index(world(), *pd, part_type_name(c->ptype), *index, sound_part_index(*index, c->part_count()));
        c->SetPart(*index);
    }
    // Without skins there is no index to correct to, so the record's skin_index stays untouched.
    if (character_material_changer* m = material_changer(character); m && m->material_count() > 0)
    {
        take_sound_index(world(), *pd, "skin", pd->skin_index, sound_skin_index(pd->skin_index, m->material_count()));
        m->SetMaterial(pd->skin_index);
    }
}

// Here the changers choose and the record follows, the reverse of LoadCaracter. A slot without
// parts puts -1 in the record, and a changer without skins puts 0.
void main_menu::RandomizeCharacter()
{
    SceneObject* c = menu_character.get();
    if (!c)
        return;
    for (character_parts_changer* changer : part_changers(*c))
        if (int* index = index_of(*my_player, changer->ptype); index && changer->ptype != CharacterPartType::skin)
            *index = changer->Randomize();
    if (character_material_changer* m = material_changer(*c))
        my_player->skin_index = m->Randomize();
}

namespace
{
// Steps only the first slot of the type and stores the choice it reports. The empty choice is part
// of the round: with 3 parts, +1 goes from 2 to -1, then to 0.
void step_part(main_menu& menu, CharacterPartType t, int step)
{
    SceneObject* c = menu.menu_character.get();
    character_parts_changer* changer = c ? first_changer(*c, t) : nullptr;
    if (!changer)
        return;
    *index_of(*menu.my_player, t) = changer->ChangePart(step);
}
} // namespace

// `index` is a step, not a skin number: it is added to the current skin and wraps at the ends.
void main_menu::ChangeSkinPart(int index)
{
    SceneObject* c = menu_character.get();
    if (character_material_changer* m = c ? material_changer(*c) : nullptr)
        my_player->skin_index = m->ChangeMaterial(index);
}

void main_menu::ChangeFacePart(int index)
{
    step_part(*this, CharacterPartType::face, index);
}

void main_menu::ChangeTorsoPart(int index)
{
    step_part(*this, CharacterPartType::torso, index);
}

void main_menu::ChangeHeatPart(int index)
{
    step_part(*this, CharacterPartType::heat, index);
}

void main_menu::OpenCharacterSetup()
{
    if (auto* w = lobby_window.get())
        w->set_active(false);
    if (auto* w = characters_window.get())
        w->set_active(true);
    // The field starts from the current name; what the player types reaches SetName when editing ends.
    if (UiTextInput* input = player_name_input.get())
    {
        input->text = my_player->name.value_or("");
        if (SceneObject* t = input->object().find_child("text"))
            if (UiLabel* label = t->get_component<UiLabel>())
                label->text = input->text;
        // The placeholder shows only while the name is empty; otherwise both texts would be
        // visible at once.
        if (SceneObject* placeholder = input->object().find_child("placeholder"))
            placeholder->set_active(input->text.empty());
    }
}

void main_menu::CloseCharacterSetup()
{
    // A name still being typed counts, as if the player had pressed Enter first.
    if (UiTextInput* input = player_name_input.get(); input && input->focused())
        world().ui().end_edit();
    if (auto* w = lobby_window.get())
        w->set_active(true);
    if (auto* w = characters_window.get())
        w->set_active(false);
    // Comes last, so that a name committed by end_edit above is already in place when the save is
    // called.
    SavePlayerData("ss");
}

} // namespace game
