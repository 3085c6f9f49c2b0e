// The character's look: parts and skin.
#include "core/main_menu.h"

namespace game
{

// The look comes with the customisation; until then the menu character keeps its shape.
void main_menu::RandomizeCharacter()
{
}

// The look comes with the customisation; until then every character wears the template's parts.
void main_menu::LoadCaracter(platform::SceneObject&, const std::shared_ptr<PlayerData>&)
{
}

} // namespace game
