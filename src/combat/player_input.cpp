// The local player's input: the touch sticks on a phone, keyboard and mouse everywhere else.
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "input/joy.h"

#include "platform/camera.h"
#include "platform/physics.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

namespace
{
// The sticks are switched off every frame on a desktop, so a respawn must also find them while they are off.
void find_tagged(SceneObject& o, std::string_view tag, std::vector<SceneObject*>& out)
{
    if (o.compare_tag(tag))
        out.push_back(&o);
    for (std::size_t i = 0; i < o.child_count(); ++i)
        find_tagged(*o.child(i), tag, out);
}
} // namespace

void player_controller::find_sticks()
{
    std::vector<SceneObject*> tagged;
    for (const auto& root : world().roots())
        find_tagged(*root, "joy", tagged);
    for (SceneObject* o : tagged)
    {
        if (o->name() == "move")
            move_joy = o->get_component<joy>();
        else if (o->name() == "rot")
            shoot_joy = o->get_component<joy>();
    }
}

void player_controller::hide_sticks()
{
    for (joy* j : {move_joy.get(), shoot_joy.get()})
        if (j && j->object().active_self())
            j->object().set_active(false);
}

void player_controller::PlayerInput()
{
    joy* rot = shoot_joy.get();
    joy* move = move_joy.get();
    if ((!rot || !move) && !warned_no_sticks_)
    {
        warned_no_sticks_ = true;
        world().log().warning("combat", "the level has no \"move\" and \"rot\" sticks tagged \"joy\"; the phone "
                                        "controls do nothing here");
    }
    if (rot)
        rotate_vector = {rot->axies.x, 0, rot->axies.y};
    if (move)
        move_vector = {move->axies.x, 0, move->axies.y};
}

void player_controller::ShootButton()
{
    joy* rot = shoot_joy.get();
    if (!rot)
        return;
    if (!rot->touched)
    {
        Shoot(false);
        return;
    }
    // Right after a spawn the weapon change has not come back yet: there is nothing to fire.
    weapon* w = cur_weapon.get();
    if (!w || w->authoritarian)
        return;
    if (w->bullets >= 1)
        Shoot(true);
}

CameraComponent* player_controller::aim_camera()
{
    if (CameraComponent* cam = aim_camera_.get())
        return cam;
    // Searching the whole scene is too dear for every frame: a missing camera is looked for once more, then the
    // warning stands until the next spawn looks again.
    if (warned_no_camera_)
        return nullptr;
    aim_camera_ = world().find_component<CameraComponent>();
    return aim_camera_.get();
}

void player_controller::PCInput()
{
    World& w = world();
    InputState& in = w.input();
    if (CameraComponent* cam = aim_camera())
    {
        Camera view{.position = cam->object().position(),
                    .rotation = cam->object().rotation(),
                    .fov_y_degrees = cam->fov_degrees,
                    .near_z = cam->near_plane,
                    .far_z = cam->far_plane,
                    .viewport = w.ui().screen_size()};
        Ray ray = view.screen_ray(in.mouse_position());
        if (auto hit = w.physics().raycast(ray.origin, ray.direction, 1000.0f))
        {
            Vec3 d = normalized(hit->point - object().position());
            rotate_vector.x = d.x;
            rotate_vector.z = d.z;
        }
    }
    else if (!warned_no_camera_)
    {
        warned_no_camera_ = true;
        w.log().warning("combat", "no camera in the scene: the mouse cannot aim");
    }
    // Typing a chat line is not walking.
    if (w.ui().focused_input())
    {
        move_vector = {};
        return;
    }
    move_vector.x = in.axis("Horizontal");
    move_vector.z = in.axis("Vertical");
    // Two keys at once would otherwise walk diagonally faster than a full stick does.
    float l = length(move_vector);
    if (l > 1)
        move_vector = move_vector / l;
}

} // namespace game
