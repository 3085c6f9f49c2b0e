// Members in one match, with their characters placed where a test wants them: for shots across members.
#pragma once

#include "support/multi_world.h"

#include "combat/player_controller.h"

#include <string>

namespace test
{

/// Adds `n` members to `mw` and takes each into `level` until its character stands and every member holds a copy of
/// every other member's character. The members play with the phone controls, which leave a character facing where
/// it was turned, and bring no bots along. False when that does not happen within the frame budget.
bool enter_match(MultiWorld& mw, std::size_t n, const std::string& level);

/// Member i's own character.
game::player_controller& own(MultiWorld& mw, std::size_t i);
/// Member i's copy of participant `net_id` (its own character when `net_id` is its own number); nullptr when it has
/// none.
game::player_controller* character(MultiWorld& mw, std::size_t i, int net_id);

/// Puts member i's own character at `at` facing `facing` and waits until every member's copy stands there and
/// faces that way.
bool place(MultiWorld& mw, std::size_t i, platform::Vec3 at, platform::Vec3 facing);

/// Member i's character takes weapon `w` (made available) and every member shows it.
bool arm(MultiWorld& mw, std::size_t i, int w);

} // namespace test
