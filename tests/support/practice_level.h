// The practice level as a player has it, for the tests and benchmarks of a steady frame.
#pragma once

#include "combat/player_controller.h"

#include "platform/input.h"
#include "platform/world.h"

#include <vector>

namespace test
{

/// The local player's character, or nullptr before it spawned.
inline game::player_controller* local_player(platform::World& w)
{
    std::vector<game::player_controller*> all;
    w.find_components(all);
    for (game::player_controller* p : all)
        if (p->is_mine)
            return p;
    return nullptr;
}

/// The keys of frame `frame` of a walk round a square, a key a second (W, D, S, A), after the input's begin_frame.
inline void walk_square_keys(platform::InputState& in, long frame)
{
    using platform::Key;
    const Key keys[] = {Key::w, Key::d, Key::s, Key::a};
    if (frame % 60 == 0)
    {
        in.release_key(keys[(frame / 60 + 3) % 4]);
        in.press_key(keys[(frame / 60) % 4]);
    }
}

} // namespace test
