// orientation_layout: a widget placed one way on a portrait screen and another way on a landscape one (the
// sticks' touch areas on a phone).
#pragma once

#include "base/math.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace game
{

/// Where a rectangle sits in its parent: anchors, anchored position and size, as the designer gives them.
struct UiPlacement
{
    platform::Vec2 anchor_min{0.5f, 0.5f};
    platform::Vec2 anchor_max{0.5f, 0.5f};
    platform::Vec2 anchored_position;
    platform::Vec2 size_delta{100, 100};
};

/// Reads a placement as a rectangle is written: "anchor_min", "anchor_max", "position" and "size".
void read_placement(platform::Fields& f, UiPlacement& out);

/// Puts the rectangle of its object at `portrait` while the screen is taller than wide, else at `landscape`;
/// it checks every frame and touches the rectangle only when the orientation changes.
class orientation_layout : public platform::Component
{
public:
    UiPlacement portrait;
    UiPlacement landscape;

    void on_enable() override;
    void on_frame() override;

    [[nodiscard]] bool is_portrait() const { return portrait_; }

private:
    void apply(bool portrait);
    bool applied_ = false;
    bool portrait_ = false;
};

} // namespace game
