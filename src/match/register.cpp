// The match's component types and their designer fields.
#include "match/level_object.h"
#include "match/match_components.h"
#include "match/player_list_info.h"

#include "platform/assets.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

namespace
{
// Without the field `out` keeps the value it came with; an unknown name is reported and leaves it
// unchanged too.
void read_kind(Fields& f, LevelObjectType& out)
{
    if (!f.has("obj_type"))
        return;
    std::string name;
    f.read("obj_type", name);
    // Tries each kind from 0 up to money, so a kind numbered above money would be reported as
    // unknown.
    for (int i = 0; i <= int(LevelObjectType::money); ++i)
        if (name == level_object_type_name(LevelObjectType(i)))
        {
            out = LevelObjectType(i);
            return;
        }
    f.fail("obj_type", "unknown item kind \"" + name + "\"");
}
} // namespace

void register_match_components(Registry& r)
{
    r.add<level_object>("level_object").fields([](level_object& c, Fields& f) {
        read_kind(f, c.obj_type);
        std::vector<std::string> names;
        f.read("all_objects", names);
        for (const std::string& n : names)
        {
            World* w = f.world();
            if (!w)
                break;
            auto t = w->assets().load_template(n);
            // The first template that fails to load ends the reading of this point: spawn_time is
            // then not read, and templates loaded before it stay in the list.
            if (!t.ok())
                return f.fail("all_objects", t.error().text());
            // The order of the names matters: prepare_items takes only the front template when it
            // fills the pool.
            c.all_objects.push_back(t.value());
        }
        f.read("spawn_time", c.spawn_time);
        if (c.all_objects.empty())
            f.fail("all_objects", "a pickup point needs the template of the item it makes");
        // Written as a negated test so that NaN is refused too, which `spawn_time < 0` would let
        // through. 0 is allowed.
        if (!(c.spawn_time >= 0))
            f.fail("spawn_time", "must be 0 or more seconds");
    });
    r.add<pickuped_object>("pickuped_object").reusable().fields(
        [](pickuped_object& c, Fields& f) { read_kind(f, c.obj_type); });
    r.add<money_object>("money_object").reusable();
    r.add<player_list_info>("player_list_info").fields([](player_list_info& c, Fields& f) {
        f.read("my_color", c.my_color);
        f.read("flash_color", c.flash_color);
        // Needs no range check: for 0 or less flash() returns 0, and the row keeps its resting
        // colours.
        f.read("flash_time", c.flash_time);
    });
}

} // namespace game
