// follow_cam: the camera's glide towards its target.
#include "input/follow_cam.h"

#include "core/main_menu.h"

#include "platform/dump.h"
#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

void follow_cam::on_frame()
{
    const SceneObject* t = target.get();
    if (!t)
        return;
    Vec3 goal = t->position() + offset;
    float f = std::clamp(follow_speed * world().time().delta(), 0.0f, 1.0f);
    Vec3 from = object().position();
    // The last step lands on the goal itself rather than a rounding error short of it.
    object().set_position(f >= 1.0f ? goal : from + (goal - from) * f);
}

void main_menu::find_follow_cam()
{
    cam_controll = world().find_component<follow_cam>();
    if (!cam_controll)
        world().log().warning("camera", "the level " + world().scene_name() + " has no follow_cam: the view stays where "
                                        "the level's camera stands");
}

void follow_cam::dump_state(DumpWriter& out) const
{
    const SceneObject* t = target.get();
    out.field("has_target", t != nullptr);
    out.field("target", t ? t->path() : std::string());
    Vec3 p = object().position();
    out.begin("position");
    out.field("x", p.x);
    out.field("y", p.y);
    out.field("z", p.z);
    out.end();
    out.begin("offset");
    out.field("x", offset.x);
    out.field("y", offset.y);
    out.field("z", offset.z);
    out.end();
}

} // namespace game
