// orientation_layout: the switch between the portrait and the landscape placement.
#include "input/orientation_layout.h"

#include "platform/ui.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

void read_placement(Fields& f, UiPlacement& out)
{
    f.read("anchor_min", out.anchor_min);
    f.read("anchor_max", out.anchor_max);
    f.read("position", out.anchored_position);
    f.read("size", out.size_delta);
}

void orientation_layout::on_enable()
{
    // Forgets the last placement, so on_frame applies one at once even if the orientation is the
    // same as before.
    applied_ = false;
    on_frame();
}

void orientation_layout::on_frame()
{
    Vec2 s = world().ui().screen_size();
    // A square screen counts as landscape: 800 by 800 gives false, 800 by 1200 gives true.
    bool p = s.y > s.x;
    if (applied_ && p == portrait_)
        return;
    apply(p);
}

void orientation_layout::apply(bool p)
{
    UiRect* r = object().get_component<UiRect>();
    // Returning before applied_ is set makes on_frame try again every frame until the object has a
    // rectangle.
    if (!r)
        return;
    const UiPlacement& at = p ? portrait : landscape;
    r->anchor_min = at.anchor_min;
    r->anchor_max = at.anchor_max;
    r->anchored_position = at.anchored_position;
    r->size_delta = at.size_delta;
    portrait_ = p;
    applied_ = true;
}

} // namespace game
