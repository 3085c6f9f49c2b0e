// Several game worlds as the members of one room service in this process, stepped together frame by frame.
#pragma once

#include "support/game_test_world.h"

#include "core/main_menu.h"
#include "net/net_view.h"
#include "base/log.h"
#include "service/loopback.h"

#include <memory>
#include <string>
#include <vector>

namespace test
{

/// A custom event as one member received it.
struct Heard
{
    std::uint8_t code = 0;
    int sender = 0;
    platform::Value content;
};

/// The service runs its real core on the in-memory network. A frame steps every member in the order they were
/// added, then moves what they sent, so a message raised in frame n is handled by its receivers in frame n + 1.
class MultiWorld
{
public:
    explicit MultiWorld(const service::ServiceDef& def = {});
    ~MultiWorld();
    MultiWorld(const MultiWorld&) = delete;
    MultiWorld& operator=(const MultiWorld&) = delete;

    /// A new member: a game world (seed 1 + its index) that has loaded "init", whose net client talks to the
    /// shared service. Its log lines carry "[mN] ", N its index + 1.
    std::size_t add();
    [[nodiscard]] std::size_t size() const { return worlds_.size(); }
    [[nodiscard]] platform::World& world(std::size_t i) { return *worlds_.at(i); }
    /// The member's game controller; valid as long as the member.
    [[nodiscard]] game::main_menu& menu(std::size_t i);

    /// One frame of `dt` seconds on every member, then the service's delivery.
    void frame(float dt = 1.0f / 60);
    void frames(int n, float dt = 1.0f / 60);
    /// Frames until `done()` holds or `max_frames` pass; returns whether it held.
    template <typename F> bool until(F&& done, int max_frames = 900)
    {
        for (int i = 0; i < max_frames && !done(); ++i)
            frame();
        return done();
    }

    /// Sets the bot count of every level in member i's room list (designer data), for the rooms it enters later.
    void set_bots_count(std::size_t i, int count);

    /// Takes member i the way a player does: waits for the menu, presses PLAY (connects and joins the lobby), and
    /// clicks the level's row, then waits until its room is joined in the loaded level. False when that does not
    /// happen within the frame budget.
    bool enter(std::size_t i, const std::string& level);
    /// Enters like enter(), then waits for the first spawn of the local character.
    bool enter_and_spawn(std::size_t i, const std::string& level);
    /// Ends member i at once, as a closed game does: its world goes and the service sees the connection drop.
    /// Members after it move down by one.
    void remove(std::size_t i);

    /// The characters of participant `net_id` in member i's registry (all_players), in registry order.
    [[nodiscard]] std::vector<game::net_view*> characters(std::size_t i, int net_id);
    /// The member number of member i in its room, 0 outside one.
    [[nodiscard]] int number(std::size_t i) { return world(i).net().local_member(); }

    /// Every custom event member i received since it was added or since forget_heard(), in arrival order.
    [[nodiscard]] const std::vector<Heard>& heard(std::size_t i) const;
    /// The codes member i heard from `sender`, in order.
    [[nodiscard]] std::vector<int> codes_from(std::size_t i, int sender) const;
    void forget_heard();
    /// Whether the heard lists record (they do from the start). Each record copies the event, so a measure of
    /// the members' own allocations turns it off.
    void record_heard(bool on) { recording_ = on; }

    [[nodiscard]] service::LoopbackNetwork& network() { return *network_; }

private:
    platform::Log log_;
    // Before the worlds: every member's endpoint must go before the network that made it.
    std::unique_ptr<service::LoopbackNetwork> network_;
    std::vector<std::unique_ptr<platform::World>> worlds_;
    std::vector<std::unique_ptr<std::vector<Heard>>> heard_;
    bool recording_ = true;
    int added_ = 0;
};

} // namespace test
