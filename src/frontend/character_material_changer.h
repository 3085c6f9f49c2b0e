// character_material_changer: the skin of a character's body, a set of colours for its body meshes.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <memory>
#include <string>
#include <vector>

namespace platform
{
class MeshRenderer;
}

namespace game
{

/// One skin: a colour for each surface group of the body.
struct CharacterMaterial
{
    std::string name;
    /// Shirt and sleeves.
    platform::Color cloth{0.5f, 0.5f, 0.5f, 1};
    /// Trousers and belt.
    platform::Color trousers{0.3f, 0.3f, 0.3f, 1};
    /// Face and neck.
    platform::Color skin{0.9f, 0.75f, 0.6f, 1};
};

class character_material_changer : public platform::Component
{
public:
    /// The skins that can be chosen; there is no empty choice.
    std::vector<std::shared_ptr<CharacterMaterial>> materials;
    int cur_material = 0;
    /// The renderer of the component's own object (the body mesh); its colour is the trousers'.
    platform::Ref<platform::MeshRenderer> rend;
    /// Paths from this object of the meshes of each surface group ("" is the object itself).
    std::vector<std::string> cloth_meshes;
    std::vector<std::string> trousers_meshes;
    std::vector<std::string> skin_meshes;

    void on_create() override;
    void dump_state(platform::DumpWriter& out) const override;

    /// Shows skin `index`; an index outside the list is logged and shows the nearest skin.
    void SetMaterial(int index);
    int ChangeMaterial(int step);
    /// A random skin; with no skins, 0 and no change.
    int Randomize();

    [[nodiscard]] int material_count() const { return int(materials.size()); }
};

} // namespace game
