// Several members on the in-memory room service: adding, stepping, entering a level and ending a member.
#include "support/multi_world.h"

#include "platform/host/service_link.h"
#include "platform/world.h"

#include <gtest/gtest.h>

namespace test
{

using namespace platform;

namespace
{

/// Writes down every custom event its world receives; on an object kept across scenes.
class HeardLog : public Component, public NetListener
{
public:
    // Keeps references to the list and the flag, so both must outlive this component.
    HeardLog(std::vector<Heard>& out, const bool& recording) : out_(out), recording_(recording) {}
    void on_create() override { world().net().add_listener(*this, *this); }
    void on_event(std::uint8_t code, const Value& content, int sender) override
    {
        // The flag is read at each event, so switching it takes effect at once for every member's
        // log.
        if (recording_)
            out_.push_back({code, sender, content});
    }

private:
    std::vector<Heard>& out_;
    const bool& recording_;
};

} // namespace

MultiWorld::MultiWorld(const service::ServiceDef& def)
{
    log_.set_level(LogLevel::warning);
    log_.set_prefix("[service] ");
    network_ = std::make_unique<service::LoopbackNetwork>(def, log_);
}

MultiWorld::~MultiWorld()
{
    // The worlds first: their components write into the heard lists and their endpoints into the network.
    worlds_.clear();
}

std::size_t MultiWorld::add()
{
    // This number only grows, while indices shift on removal. After three adds and one remove, the
    // next member is "member-4" at index 2, so names and seeds do not repeat.
    ++added_;
    auto w = make_world(std::uint64_t(added_));
    w->log().set_prefix("[m" + std::to_string(added_) + "] ");
    // The link is in place before "init" loads, so the game's start-up already has it.
    w->net().set_link(make_loopback_link(*network_, w->log(), "member-" + std::to_string(added_)));
    EXPECT_TRUE(w->load_scene_now("init").ok());
    // Each list has its own heap block, so the log's reference stays valid when heard_ grows or
    // shifts.
    heard_.push_back(std::make_unique<std::vector<Heard>>());
    SceneObject& tap = w->create_object("heard_log");
    // Kept, because entering a level changes the scene and the log must go on listening.
    w->keep_across_scenes(tap);
    tap.add_component<HeardLog>(*heard_.back(), recording_);
    worlds_.push_back(std::move(w));
    return worlds_.size() - 1;
}

game::main_menu& MultiWorld::menu(std::size_t i)
{
    game::main_menu* m = world(i).find_component<game::main_menu>();
    EXPECT_TRUE(m) << "member " << i << " has no game controller";
    return *m;
}

// Steps every world first and the shared service after them, so what all members send in a frame
// is there before the service advances and pumps.
void MultiWorld::frame(float dt)
{
    for (auto& w : worlds_)
    {
        w->input().begin_frame();
        w->step(dt);
    }
    network_->advance(dt);
    network_->pump();
}

void MultiWorld::frames(int n, float dt)
{
    for (int i = 0; i < n; ++i)
        frame(dt);
}

void MultiWorld::set_bots_count(std::size_t i, int count)
{
    for (const auto& r : menu(i).rooms)
        r->bots_count = count;
}

bool MultiWorld::enter(std::size_t i, const std::string& level)
{
    World& w = world(i);
    // Waits for the lobby scene and for the controller's running tasks to end before connecting.
    if (!until([&] { return w.scene_name() == "lobby" && menu(i).task_count() == 0; }))
        return false;
    game::main_menu& m = menu(i);
    m.ConnectToService();
    // The list on screen must have one child for each room, so that it is complete before a level
    // is picked.
    if (!until([&] { return w.net().in_lobby() && m.rooms_scrool->child_count() == m.rooms.size(); }))
        return false;
    std::shared_ptr<game::LevelRoom> room;
    for (const auto& r : m.rooms)
        if (r->name == level)
            room = r;
    if (!room)
    {
        ADD_FAILURE() << "no level named " << level << " in the room list";
        return false;
    }
    m.LoadLevelFromRoom(room);
    return until([&] { return w.scene_name() == level && w.net().in_room(); });
}

bool MultiWorld::enter_and_spawn(std::size_t i, const std::string& level)
{
    if (!enter(i, level))
        return false;
    // Being in the room is not enough: the spawn is done once the player's record points at a
    // body.
    return until([&] { return bool(menu(i).my_player->obj); });
}

// The world goes before its list, since the log inside it writes there. Both are erased at the
// same place to keep the indices matched, and later members move down by one.
void MultiWorld::remove(std::size_t i)
{
    worlds_.erase(worlds_.begin() + std::ptrdiff_t(i));
    heard_.erase(heard_.begin() + std::ptrdiff_t(i));
}

std::vector<game::net_view*> MultiWorld::characters(std::size_t i, int net_id)
{
    std::vector<game::net_view*> out;
    // Empty references are skipped, and several views with the same identity are all returned in
    // list order.
    for (const auto& r : menu(i).all_players)
        if (game::net_view* v = r.get(); v && v->net_id == net_id)
            out.push_back(v);
    return out;
}

const std::vector<Heard>& MultiWorld::heard(std::size_t i) const
{
    return *heard_.at(i);
}

std::vector<int> MultiWorld::codes_from(std::size_t i, int sender) const
{
    std::vector<int> codes;
    for (const Heard& h : heard(i))
        if (h.sender == sender)
            codes.push_back(h.code);
    return codes;
}

void MultiWorld::forget_heard()
{
    // Empties the lists in place, because the logs hold references to them.
    for (auto& h : heard_)
        h->clear();
}

} // namespace test
