// joy: finger and mouse tracking, the knob's range and the axes of an on-screen stick.
#include "input/joy.h"

#include "platform/dump.h"
#include "platform/input.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <cmath>

namespace game
{

using namespace platform;

// Turns a press on the screen into a pair of axes no longer than 1. Each frame handles the mouse
// on desktop, then the touches: a press that takes the stick clears can_inst and sets start_pos,
// move_to derives the knob and axies from the offset to it, and the release sets can_inst again.
// An interactive stick is hidden until a press and appears under it; a fixed one has to be touched
// on its ring. Mouse and touch share this state, so a stick already held by one is not started by
// the other.
void joy::on_create()
{
    if (SceneObject* parent = object().parent())
        touch_area = parent->get_component<UiRect>();
    roott = object().get_component<UiRect>();
    if (SceneObject* c = object().find_child("circle"))
        curcle = c->get_component<UiImage>();
    if (SceneObject* d = object().find_child("dot"))
        dot = d->get_component<UiImage>();
    if (!touch_area || !roott || !curcle || !dot)
        world().log().warning("input", "stick " + object().path() +
                                           " needs a rectangle, a parent rectangle and the images \"circle\" and "
                                           "\"dot\"; it follows no finger");
    // Comes after the lookups because show works through curcle and dot.
    if (interactive)
        show(false);
}

void joy::on_frame()
{
    // Only the two rectangles are needed to go on; the show and anchor helpers skip a missing
    // image.
    if (!roott || !touch_area)
        return;
    if (world().input().platform() == Platform::desktop)
        mouse_path();
    touch_path();
    // Set after both paths, so it reflects a press or release handled in this same frame.
    touched = !can_inst;
}

void joy::mouse_path()
{
    const InputState& in = world().input();
    Vec2 m = in.mouse_position();
    if (in.mouse_button(MouseButton::left))
    {
        // Tests the held button, not the moment of pressing, so a drag that enters the touch area
        // with the button down also takes the stick.
        if (can_inst && in_touch_area(m))
        {
            Vec2 local;
            if (to_local(m, local))
            {
                can_inst = false;
                show(true);
                start_pos = local;
                anchor_ring(local);
                anchor_knob(local);
            }
        }
        // Once taken, the stick follows the pointer outside the touch area too.
        if (!can_inst)
            move_to(m);
    }
    if (in.mouse_button_up(MouseButton::left))
    {
        axies = {};
        if (interactive)
        {
            can_inst = true;
            show(false);
        }
        // Also gives up the finger and puts the knob back on the ring.
        EndTouchTexture();
    }
}

void joy::touch_path()
{
    for (const Touch& t : world().input().touches())
    {
        if (t.phase == TouchPhase::began)
        {
            if (debug)
                log_debug(can_inst ? "can inst is:True" : "can inst is:False");
            if (interactive)
            {
                Vec2 local;
                if (can_inst && in_touch_area(t.position) && to_local(t.position, local))
                {
                    log_debug("Begain");
                    can_inst = false;
                    finger = t.finger_id;
                    show(true);
                    start_pos = local;
                    anchor_ring(local);
                    anchor_knob(local);
                }
            }
            else
            {
                // The press on the ring is the start itself, so a finger that lands elsewhere (on the other
                // stick, say) never takes this one.
                if (can_inst && on_ring(t.position))
                    TouchTexture();
                if (touching_move_texture && can_inst)
                {
                    can_inst = false;
                    finger = t.finger_id;
                    // The origin is the ring's anchor, not the finger, so a press away from it
                    // deflects the stick at once, when move_to runs below.
                    start_pos = ring_anchor();
                    anchor_knob(start_pos);
                }
            }
        }
        // A touch that has just taken the stick passes this test in the same pass; other fingers
        // stop here.
        if (t.finger_id != finger)
            continue;
        log_debug("Move");
        move_to(t.position);
        if (t.phase == TouchPhase::ended || t.phase == TouchPhase::canceled)
        {
            log_debug("End");
            // Has to follow move_to, which has just set the axes from the point of lifting.
            axies = {};
            if (interactive)
            {
                can_inst = true;
                show(false);
                // Finger ids can come round again: a kept id would let a later touch steer without
                // having taken the stick.
                finger = no_finger;
            }
            else
            {
                // The finger that pressed the ring has lifted: that is the ring's release. Holding on would keep
                // the stick held (and firing) with no finger on it.
                EndTouchTexture();
            }
        }
    }
}

void joy::move_to(Vec2 screen)
{
    Vec2 q;
    // Without a local point the knob and the axes keep their last values.
    if (!to_local(screen, q))
        return;
    moved_pos = q - start_pos;
    float l = std::sqrt(moved_pos.x * moved_pos.x + moved_pos.y * moved_pos.y);
    // Limits the length, not each axis, so the direction is kept. With max_range 50, an offset of
    // (60, 80) has length 100, becomes (30, 40) and gives axes (0.6, 0.8). A zero offset never
    // reaches the division while max_range is above 0.
    if (l > max_range)
        moved_pos = moved_pos * (max_range / l);
    anchor_knob(start_pos + moved_pos);
    axies = moved_pos * (1.0f / max_range);
}

void joy::TouchTexture()
{
    touching_move_texture = true;
}

void joy::EndTouchTexture()
{
    // A fixed stick stays on screen: hiding it here would lose it for good, as nothing shows it again.
    if (interactive)
        show(false);
    axies = {};
    touching_move_texture = false;
    // A touch never moves a fixed stick's ring, so this returns the knob to its resting place.
    anchor_knob(ring_anchor());
    finger = no_finger;
    can_inst = true;
}

// Converts to the units of the stick's own rectangle, in which start_pos and both anchors are
// kept. On failure `local` is left unchanged, so check the result before using it.
bool joy::to_local(Vec2 screen, Vec2& local) const
{
    const UiRect* r = roott.get();
    if (!r)
        return false;
    auto p = r->screen_to_local(screen);
    if (!p)
        return false;
    local = *p;
    return true;
}

bool joy::in_touch_area(Vec2 screen) const
{
    const UiRect* a = touch_area.get();
    return a && a->screen_rect().contains(screen) && !on_control(screen);
}

bool joy::on_control(Vec2 screen) const
{
    // A thumb on a button (the chat's, a weapon's) presses that button and leaves the stick alone.
    const SceneObject* hit = world().ui().hit_test(screen);
    // Anything else under the point, such as a plain image, does not block the stick.
    return hit && (hit->get_component<UiButton>() || hit->get_component<UiTextInput>());
}

bool joy::on_ring(Vec2 screen) const
{
    const UiImage* c = curcle.get();
    const UiRect* r = c ? c->object().get_component<UiRect>() : nullptr;
    // The active test keeps a hidden ring from being pressed where it last stood.
    return r && c->object().active_in_hierarchy() && r->screen_rect().contains(screen) && !on_control(screen);
}

Vec2 joy::ring_anchor() const
{
    const UiImage* c = curcle.get();
    const UiRect* r = c ? c->object().get_component<UiRect>() : nullptr;
    return r ? r->anchored_position : Vec2{};
}

// Switches the two images' objects and not the stick's own, which still has to notice the next
// press.
void joy::show(bool on)
{
    for (UiImage* img : {curcle.get(), dot.get()})
        if (img)
            img->object().set_active(on);
}

void joy::anchor_ring(Vec2 at)
{
    if (UiImage* c = curcle.get())
        if (UiRect* r = c->object().get_component<UiRect>())
            r->anchored_position = at;
}

void joy::anchor_knob(Vec2 at)
{
    if (UiImage* d = dot.get())
        if (UiRect* r = d->object().get_component<UiRect>())
            r->anchored_position = at;
}

void joy::log_debug(std::string_view line) const
{
    if (debug)
        world().log().info("joy", line);
}

void joy::dump_state(DumpWriter& out) const
{
    out.begin("axies");
    out.field("x", axies.x);
    out.field("y", axies.y);
    out.end();
    out.field("touched", touched);
    out.field("finger", finger);
    out.field("interactive", interactive);
}

} // namespace game
