// The HUD's and the utilities' component types and their designer fields.
#include "hud/hud_components.h"
#include "hud/terget.h"
#include "hud/utilities.h"

namespace game
{

using namespace platform;

void register_hud_components(Registry& r)
{
    r.add<terget>("terget");
    r.add<time_destroy>("time_destroy").fields([](time_destroy& c, Fields& f) { f.read("time", c.time); });
    r.add<random_sound>("random_sound").fields([](random_sound& c, Fields& f) { f.read("clips", c.clips); });
    r.add<screehoter>("screehoter");
    r.add<fps_counter>("fps_counter");
    r.add<test>("test");
}

} // namespace game
