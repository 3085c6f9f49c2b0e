// Level objects and pickups: the room master's countdowns.
#include "core/main_menu.h"

namespace game
{

// The room master's pickup countdowns come with the pickups.
void main_menu::on_master_changed(int)
{
}

// The pickup points come with the pickups; until then a level has none to number.
void main_menu::GetLevelObjects()
{
}

// The pickup points come with the pickups; until then there is no table to send.
void main_menu::SendObjectsIDsToConnectedPlayer(int)
{
}

// The pickup points come with the pickups; until then a received table has no points to fill.
void main_menu::GetObjectsIDs(const platform::Value::ObjectArray&)
{
}

// The pickup points come with the pickups; until then there is no item to remove.
void main_menu::RemoveLevelObject(int)
{
}

// The pickup points come with the pickups; until then there is no point to make an item at.
void main_menu::CreateLevelObject(int)
{
}

} // namespace game
