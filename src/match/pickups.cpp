// Level objects and pickups: the room master's countdowns.
#include "core/main_menu.h"

namespace game
{

// The room master's pickup countdowns come with the pickups.
void main_menu::on_master_changed(int)
{
}

} // namespace game
