// The level's pickup points as the room shares them: numbering, the greeting table, removals and creations.
#include "core/main_menu.h"

namespace game
{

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
