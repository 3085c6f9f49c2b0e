// follow_cam: the camera's glide towards its target.
#include "input/follow_cam.h"

#include "core/main_menu.h"

#include "platform/dump.h"
#include "platform/render_components.h"
#include "platform/ui.h"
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
    f = keep_in_view(from, goal, t->position(), f);
    // The last step lands on the goal itself rather than a rounding error short of it.
    object().set_position(f >= 1.0f ? goal : from + (goal - from) * f);
}

float follow_cam::keep_in_view(Vec3 from, Vec3 goal, Vec3 target_position, float f) const
{
    const CameraComponent* lens = object().get_component<CameraComponent>();
    if (!lens || f >= 1.0f)
        return f;
    Camera view = view_of(*lens, world().ui().screen_size());
    // The middle of the body, inside the view less a margin on every side, whatever the screen's shape.
    const Vec3 body = target_position + Vec3{0, 1, 0};
    auto frames = [&](float share) {
        view.position = from + (goal - from) * share;
        ScreenPoint p = view.world_to_screen(body);
        Vec2 m = view.viewport * view_margin;
        return p.in_front && p.screen.x >= m.x && p.screen.y >= m.y && p.screen.x <= view.viewport.x - m.x &&
               p.screen.y <= view.viewport.y - m.y;
    };
    // A designer's offset that does not frame the target is left to glide as it is.
    if (frames(f) || !frames(1.0f))
        return f;
    // Glides on just far enough: the share that first frames the body again.
    float lo = f, hi = 1.0f;
    for (int i = 0; i < 16; ++i)
    {
        float mid = (lo + hi) * 0.5f;
        (frames(mid) ? hi : lo) = mid;
    }
    return hi;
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
