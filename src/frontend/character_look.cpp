// Dressing a character in a record's look: skin, torso, head part and face.
#include "core/main_menu.h"

namespace game
{

// The look comes with the customisation; until then every character wears the template's parts.
void main_menu::LoadCaracter(platform::SceneObject&, const std::shared_ptr<PlayerData>&)
{
}

} // namespace game
