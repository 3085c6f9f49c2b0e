// Chat lines arriving from the room.
#include "core/main_menu.h"

namespace game
{

// Chat rows come with the chat panel; until then a line is not shown.
void main_menu::MessageFromLan(int, const std::string&)
{
}

} // namespace game
