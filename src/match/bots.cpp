// The bots this member brings into the level.
#include "core/main_menu.h"

namespace game
{

// The bot population comes with the bot brain; until then the wait starts nothing.
void main_menu::WaitForBots()
{
}

// The bot population comes with the bot brain; until then this member has no bots to announce.
void main_menu::SendMyBotsToNewPlayer(int)
{
}

// The bot population comes with the bot brain; until then no character names a bot owner to remove by, and a
// dead bot stays down.
void main_menu::RemovePlayerBots(int)
{
}
void main_menu::SetBotToRespawn(int)
{
}

} // namespace game
