// The on-screen stick as the character reads it: its axes, whether it is held, and its release.
#pragma once

#include "base/math.h"
#include "platform/scene.h"

namespace game
{

/// A touch stick of the match HUD. Only what the character reads and calls lives here for now; the widget itself
/// (touch tracking, ring and knob) comes with the HUD's sticks, which fill these fields every frame.
class joy : public platform::Component
{
public:
    /// The finger's offset from where the touch started, scaled to a length of at most 1; zero when released.
    platform::Vec2 axies;
    /// True while the stick is held.
    bool touched = false;

    /// Lets go of the stick: no offset, not held.
    void EndTouchTexture()
    {
        axies = {};
        touched = false;
    }
};

} // namespace game
