// Level objects and pickups: numbering the points, the point table a newcomer gets, item removal and creation as
// the room announces them, and the room master's countdowns across a hand-over.
#include "core/main_menu.h"

#include "match/level_object.h"

#include "platform/net_client.h"
#include "platform/object_pool.h"
#include "platform/world.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace game
{

using namespace platform;

namespace
{
constexpr std::uint8_t table_code = 3;
constexpr std::uint8_t removed_code = 4;
constexpr std::uint8_t created_code = 5;

/// The level's points in the scene's stable hierarchy order, which every member shares for the same level.
std::vector<Ref<level_object>> find_points(World& w)
{
    std::vector<level_object*> found;
    w.find_components(found, true);
    return {found.begin(), found.end()};
}
/// Copies of the items a match makes wait in the World's pool from the level's start, so that none is built in
/// the middle of a fight. A point's item: the one the level placed under a point is the level's own and goes for
/// good when taken, so each point's first new item would otherwise be built; with a copy per point of the same
/// kind, every item the room makes after that is one that went back. The money deaths drop: a few lie about at a
/// time.
void prepare_items(World& w, const TemplateRef& money)
{
    constexpr std::size_t money_lying_about = 8;
    if (money)
        (void)w.pool().prepare(money, money_lying_about, {});
    std::vector<level_object*> points;
    w.find_components(points, true);
    std::vector<std::pair<const TemplateRef*, std::size_t>> kinds;
    std::vector<Vec3> where;
    for (const level_object* p : points)
    {
        if (p->all_objects.empty() || !p->all_objects.front())
            continue;
        const TemplateRef& t = p->all_objects.front();
        auto same = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first->get() == t.get(); });
        if (same != kinds.end())
            ++same->second;
        else
        {
            kinds.emplace_back(&t, 1);
            where.push_back(p->object().position());
        }
    }
    for (std::size_t i = 0; i < kinds.size(); ++i)
        (void)w.pool().prepare(*kinds[i].first, kinds[i].second, where[i]);
}
} // namespace

void main_menu::GetLevelObjects()
{
    prepare_items(world(), money_prefab);
    if (!world().net().is_master())
    {
        // The list of a previous level names destroyed points; this level's comes with the room master's table.
        level_objects.clear();
        return;
    }
    level_objects = find_points(world());
    for (std::size_t i = 0; i < level_objects.size(); ++i)
        if (level_object* p = level_objects[i].get())
            p->Init(int(i), true);
}

void main_menu::SendObjectsIDsToConnectedPlayer(int plid)
{
    std::vector<std::int32_t> ids;
    std::vector<bool> aw;
    for (const auto& ref : level_objects)
        if (const level_object* p = ref.get())
        {
            ids.push_back(p->id);
            aw.push_back(p->awalable);
        }
    Value::ObjectArray data{Value(std::move(ids)), Value(std::move(aw))};
    world().net().raise_event(table_code, Value(std::move(data)), {.receivers = Receivers::list, .targets = {plid}});
}

void main_menu::GetObjectsIDs(const Value::ObjectArray& data)
{
    // The room events have checked the shape: an int array and a bool array of one length.
    const std::vector<std::int32_t>& ids = *data[0].as_int_array();
    const std::vector<bool>& aw = *data[1].as_bool_array();
    level_objects = find_points(world());
    if (ids.size() != level_objects.size())
        world().log().warning("pickups", format("the room's point table has %zu points, this level %zu; only the "
                                                "first %zu are matched",
                                                ids.size(), level_objects.size(),
                                                std::min(ids.size(), level_objects.size())));
    std::size_t n = std::min(ids.size(), level_objects.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        level_object* p = level_objects[i].get();
        if (!p)
            continue;
        p->Init(ids[i], aw[i]);
        if (!aw[i])
        {
            // The room has no item out here: the one this level placed under the point is not the room's.
            if (pickuped_object* placed = p->object().get_component_in_children<pickuped_object>())
                world().destroy(placed->object());
            p->obj = {};
            p->awalable = false;
            p->state = "wait";
        }
    }
    // Points the table does not reach take no part in the room's pickups.
    level_objects.resize(n);
}

void main_menu::SendRemoveLevelObject(int oid)
{
    world().net().raise_event(removed_code, Value(oid));
}

void main_menu::RemoveLevelObject(int oid)
{
    bool master = world().net().is_master();
    for (const auto& ref : level_objects)
        if (level_object* p = ref.get(); p && p->id == oid)
        {
            p->RemoveObject();
            if (master)
                p->StartTimer();
        }
}

void main_menu::SendCreateLevelObject(int oid)
{
    world().net().raise_event(created_code, Value(oid));
}

void main_menu::CreateLevelObject(int oid)
{
    for (const auto& ref : level_objects)
        if (level_object* p = ref.get(); p && p->id == oid)
        {
            // A second item beside one still out would be unwatched: taking it would report nothing.
            if (p->obj)
            {
                p->awalable = true;
                p->state = "wait_pickup";
                continue;
            }
            p->CreateObject();
        }
}

void main_menu::CheckEmptyLevelObjects()
{
    for (const auto& ref : level_objects)
        if (level_object* p = ref.get(); p && !p->awalable)
            p->StartTimer();
}

void main_menu::on_master_changed(int new_master)
{
    if (new_master == world().net().local_member())
    {
        // A newcomer whose room master left before its table came has no list: it numbers the level's points as
        // the first member of a room does, each with whatever item is still under it.
        if (level_objects.empty())
        {
            level_objects = find_points(world());
            for (std::size_t i = 0; i < level_objects.size(); ++i)
                if (level_object* p = level_objects[i].get())
                    p->Init(int(i), p->object().get_component_in_children<pickuped_object>() != nullptr);
        }
        CheckEmptyLevelObjects();
        return;
    }
    // A member that is no longer the room master must not announce items beside the one that is.
    for (const auto& ref : level_objects)
        if (level_object* p = ref.get(); p && p->state == "wait_spawn")
        {
            p->state = "wait";
            p->spawn_timer = 0;
        }
}

} // namespace game
