// What every member does with a reported death: the killer's credit and the dropped money.
#include "core/main_menu.h"

namespace game
{

// Kill credit comes with the scoreboard; until then a kill report changes nothing.
void main_menu::AddKillToPlayer(int)
{
}

// Money drops come with the money item; until then a drop makes nothing.
void main_menu::CreateMoney(const platform::Value::ObjectArray&)
{
}

} // namespace game
