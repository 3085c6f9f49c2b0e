// The character's look: parts and skin.
#include "core/main_menu.h"

namespace game
{

// The look comes with the customisation; until then the menu character keeps its shape.
void main_menu::RandomizeCharacter()
{
}

} // namespace game
