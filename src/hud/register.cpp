// The HUD's and the utilities' component types and their designer fields.
#include "hud/hud_components.h"
#include "hud/hit_feedback.h"
#include "hud/player_info.h"
#include "input/follow_cam.h"
#include "input/joy.h"
#include "input/orientation_layout.h"
#include "hud/terget.h"
#include "hud/utilities.h"

namespace game
{

using namespace platform;

// Gives the registry one entry per component type: a name and, for types with values a designer
// can set, a callback that reads each value into the matching member. Types added without a
// callback offer nothing to set. Two of the callbacks check a value straight after reading it and
// report a bad one under its field name instead of correcting it.
void register_hud_components(Registry& r)
{
    r.add<terget>("terget");
    // Reuse works because on_reuse runs on_create again and sets a new due time; with the old one,
    // a reused object would be destroyed in its first frame.
    r.add<time_destroy>("time_destroy").reusable().fields([](time_destroy& c, Fields& f) { f.read("time", c.time); });
    r.add<random_sound>("random_sound").reusable().fields(
        [](random_sound& c, Fields& f) { f.read("clips", c.clips); });
    r.add<screehoter>("screehoter");
    r.add<fps_counter>("fps_counter");
    r.add<test>("test");

    r.add<player_info>("player_info").fields([](player_info& c, Fields& f) {
        f.read("world_offset", c.world_offset);
        f.read("pos_offset", c.pos_offset);
    });
    r.add<hit_feedback>("hit_feedback").fields([](hit_feedback& c, Fields& f) {
        f.read("hurt_color", c.hurt_color);
        f.read("hurt_time", c.hurt_time);
        f.read("hurt_alpha_min", c.hurt_alpha_min);
        f.read("hurt_alpha_max", c.hurt_alpha_max);
        f.read("marker_time", c.marker_time);
        f.read("hit_sound", c.hit_sound);
    });
    r.add<joy>("joy").fields([](joy& c, Fields& f) {
        f.read("max_range", c.max_range);
        f.read("interactive", c.interactive);
        f.read("debug", c.debug);
        // The negated test also catches NaN, for which `max_range <= 0` would be false.
        if (!(c.max_range > 0))
            f.fail("max_range", "must be more than 0: the axes are the offset divided by it");
    });
    r.add<follow_cam>("follow_cam").fields([](follow_cam& c, Fields& f) {
        f.read("offset", c.offset);
        f.read("follow_speed", c.follow_speed);
        f.read("view_margin", c.view_margin);
        // The margin applies at both edges: 0.1 leaves the middle 80% of the view, while 0.5 would
        // leave no area at all.
        if (!(c.view_margin >= 0 && c.view_margin < 0.5f))
            f.fail("view_margin", "must be from 0 to below 0.5: the share of the view kept clear at each edge");
    });
    r.add<orientation_layout>("orientation_layout").fields([](orientation_layout& c, Fields& f) {
        f.read_object("portrait", [&](Fields& p) { read_placement(p, c.portrait); });
        f.read_object("landscape", [&](Fields& l) { read_placement(l, c.landscape); });
    });
}

} // namespace game
