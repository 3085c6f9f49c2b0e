// Every member's bots as the room sees them: how many each brings, greetings, deaths and respawns, leaving with the
// owner, a peer that brings too many, two members taking the same entry, and bots in a real level.
#include "support/character_world.h"
#include "support/multi_world.h"

#include "ai/bot.h"
#include "combat/player_controller.h"

#include "platform/physics_components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using test::MultiWorld;

namespace
{

/// The live bot characters on member i, own ones and copies, by identity.
std::vector<game::player_controller*> bot_bodies(MultiWorld& mw, std::size_t i)
{
    std::vector<game::player_controller*> all, out;
    mw.world(i).find_components(all, true);
    for (game::player_controller* pc : all)
        if (pc->bot_owner_id != -1000)
            out.push_back(pc);
    return out;
}

game::player_controller* pc_of(const game::net_view* v)
{
    return v->object().get_component<game::player_controller>();
}

/// The bot's own character on its owner, or nullptr.
game::player_controller* own_body(MultiWorld& mw, std::size_t owner, int id)
{
    for (const auto& pd : mw.menu(owner).my_bots)
        if (pd->net_id == id && pd->obj)
            return pd->obj->get_component<game::player_controller>();
    return nullptr;
}

/// Member i enters `level` with a bot table cut to `table` entries and `count` bots per member, and waits until
/// its own five-second wait for bots is over.
bool enter_with_bots(MultiWorld& mw, std::size_t i, const std::string& level, int count, std::size_t table = 24)
{
    mw.set_bots_count(i, count);
    auto& bots = mw.menu(i).bots;
    if (bots.size() > table)
        bots.resize(table);
    return mw.enter_and_spawn(i, level) && mw.until([&] { return mw.menu(i).task_count() == 0; }, 8 * 60);
}

} // namespace

TEST(Bots, EachMemberBringsUpToTheLevelsCountFromEntriesNotYetInTheLevel)
{
    struct Case
    {
        const char* name;
        int count;
        std::size_t table;
        std::vector<std::size_t> expected; // own bots of each member, in joining order
    };
    const Case cases[] = {
        {"two members bring three each", 3, 10, {3, 3}},
        {"a table of exactly the count: only the first member has bots", 3, 3, {3, 0}},
        {"fewer free entries than the count", 2, 5, {2, 2, 1}},
        {"a count of 0 spawns nothing", 0, 10, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MultiWorld mw;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            mw.add();
            ASSERT_TRUE(enter_with_bots(mw, i, "warehouse", c.count, c.table));
        }
        mw.frames(5);
        std::set<int> ids;
        std::size_t total = 0;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(mw.menu(i).my_bots.size(), c.expected[i]) << "member " << i;
            for (const auto& pd : mw.menu(i).my_bots)
            {
                EXPECT_TRUE(ids.insert(pd->net_id).second) << "bot " << pd->net_id << " twice in the level";
                EXPECT_EQ(pd->owner_id, mw.number(i));
            }
            total += c.expected[i];
        }
        // Every member sees every bot once, with its owner's number on it.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(bot_bodies(mw, i).size(), total) << "on member " << i;
            for (std::size_t j = 0; j < c.expected.size(); ++j)
                for (const auto& pd : mw.menu(j).my_bots)
                {
                    auto seen = mw.characters(i, pd->net_id);
                    ASSERT_EQ(seen.size(), 1u) << "bot " << pd->net_id << " on member " << i;
                    EXPECT_EQ(pc_of(seen[0])->bot_owner_id, mw.number(j));
                    EXPECT_EQ(pc_of(seen[0])->is_bot, i == j) << "only its owner runs it";
                    EXPECT_EQ(seen[0]->object().get_component<game::bot>() != nullptr, i == j)
                        << "the brain runs on the owner only";
                }
        }
    }
}

TEST(Bots, ANewcomerIsGreetedWithEachOwnersBotsAfterItsPlayerRecord)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(enter_with_bots(mw, a, "courtyard", 2));
    ASSERT_EQ(mw.menu(a).my_bots.size(), 2u);
    ASSERT_TRUE(mw.enter(b, "courtyard"));
    mw.frames(3);
    std::vector<int> announced;
    for (const auto& h : mw.heard(b))
        if (h.code == 1 && h.sender == mw.number(a))
            announced.push_back(h.content.as_array()->at(0).as_int().value_or(0));
    std::vector<int> expected{mw.number(a)};
    for (const auto& pd : mw.menu(a).my_bots)
        expected.push_back(pd->net_id);
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(bot_bodies(mw, b).size(), 2u);
}

TEST(Bots, ADeadBotComesBackAfterTheRespawnTimeWithItsIdentityOwnerAndStartWeapon)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // Member b has the same level data but an empty bot table: it brings no bots of its own.
    ASSERT_TRUE(enter_with_bots(mw, a, "rooftops", 1));
    ASSERT_TRUE(enter_with_bots(mw, b, "rooftops", 1, 0));
    auto pd = mw.menu(a).my_bots.at(0);
    game::player_controller* body = own_body(mw, a, pd->net_id);
    ASSERT_NE(body, nullptr);
    body->health = 0;
    mw.frames(2);
    ASSERT_TRUE(body->is_dead);
    int frames = 0;
    ASSERT_TRUE(mw.until(
        [&] {
            ++frames;
            game::player_controller* now = own_body(mw, a, pd->net_id);
            return now && now != body;
        },
        5 * 60));
    EXPECT_NEAR(frames / 60.0f, mw.menu(a).respawn_time, 0.1f);
    game::player_controller* again = own_body(mw, a, pd->net_id);
    EXPECT_FALSE(again->is_dead);
    EXPECT_EQ(again->bot_owner_id, mw.number(a));
    EXPECT_EQ(mw.menu(a).my_bots.size(), 1u) << "the same record, not a new bot";
    ASSERT_TRUE(mw.until([&] { return again->current_weapon_index() == pd->start_weapon; }));
    ASSERT_TRUE(mw.until([&] {
        auto copies = mw.characters(b, pd->net_id);
        return copies.size() == 1 && !pc_of(copies[0])->is_dead;
    }));
    EXPECT_EQ(pc_of(mw.characters(b, pd->net_id)[0])->bot_owner_id, mw.number(a));
}

TEST(Bots, BotsLeaveWithTheirOwnerAndNobodyReplacesThem)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(enter_with_bots(mw, i, "courtyard", 2));
    mw.frames(5);
    ASSERT_EQ(bot_bodies(mw, c).size(), 6u);
    std::vector<int> leavers;
    for (const auto& pd : mw.menu(a).my_bots)
        leavers.push_back(pd->net_id);

    mw.remove(a); // b and c move down to 0 and 1
    ASSERT_TRUE(mw.until([&] { return bot_bodies(mw, 0).size() == 4 && bot_bodies(mw, 1).size() == 4; }));
    mw.frames(10 * 60);
    for (std::size_t i : {0u, 1u})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(bot_bodies(mw, i).size(), 4u) << "no replacements";
        EXPECT_EQ(mw.menu(i).my_bots.size(), 2u);
        for (int id : leavers)
            EXPECT_TRUE(mw.characters(i, id).empty());
    }
}

TEST(Bots, AnOwnerThatLeavesWhileItsBotWaitsToRespawnDoesNotRespawnIt)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(enter_with_bots(mw, b, "warehouse", 1, 0));
    ASSERT_TRUE(enter_with_bots(mw, a, "warehouse", 1));
    int id = mw.menu(a).my_bots.at(0)->net_id;
    ASSERT_TRUE(mw.until([&] { return mw.characters(b, id).size() == 1; }));
    own_body(mw, a, id)->health = 0;
    mw.frames(60);
    mw.menu(a).ExitFromGame();
    mw.menu(a).ExitFromGameYes();
    mw.forget_heard();
    mw.frames(5 * 60);
    EXPECT_TRUE(mw.characters(b, id).empty());
    EXPECT_TRUE(bot_bodies(mw, b).empty());
    EXPECT_TRUE(mw.menu(a).my_bots.empty());
    EXPECT_TRUE(bot_bodies(mw, a).empty());
    for (const auto& h : mw.heard(b))
        EXPECT_NE(h.code, 1) << "nothing was announced after the owner left";
}

TEST(Bots, APeerBringingMoreBotsThanTheLevelAllowsHasTheSurplusDropped)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(enter_with_bots(mw, a, "rooftops", 2));
    test::LogCapture log(mw.world(a));
    // Member b's designer data says 5 bots per member; member a's level allows 2.
    ASSERT_TRUE(enter_with_bots(mw, b, "rooftops", 5));
    mw.frames(5);
    ASSERT_EQ(mw.menu(b).my_bots.size(), 5u);
    int from_b = 0;
    for (const auto& pd : mw.menu(b).my_bots)
        from_b += int(mw.characters(a, pd->net_id).size());
    EXPECT_EQ(from_b, 2);
    EXPECT_TRUE(log.contains("one bot more than the 2 this level allows per member"));
}

TEST(Bots, TwoMembersTakingTheSameEntryAtOnceLeaveItToTheLowerMemberNumber)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // Both tables hold one entry and the level allows one bot each; the wait for bots is skipped.
    for (std::size_t i : {a, b})
    {
        mw.set_bots_count(i, 1);
        mw.menu(i).bots.resize(1);
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
        mw.menu(i).stop_all_tasks();
    }
    int id = mw.menu(a).bots.at(0)->net_id;
    // In one frame, before either hears of the other's bot.
    mw.menu(a).SpawnBots(1);
    mw.menu(b).SpawnBots(1);
    mw.frames(10);
    EXPECT_EQ(mw.menu(a).my_bots.size(), 1u);
    EXPECT_TRUE(mw.menu(b).my_bots.empty()) << "the higher number gives up, and no other entry is free";
    for (std::size_t i : {a, b})
    {
        SCOPED_TRACE(i);
        auto seen = mw.characters(i, id);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(pc_of(seen[0])->bot_owner_id, mw.number(a));
        EXPECT_EQ(bot_bodies(mw, i).size(), 1u);
    }
}

namespace
{

/// The static solid boxes of a level, as (centre, half extents, rotation).
struct SolidBox
{
    platform::Vec3 centre, half;
    platform::Quat rotation;
};

std::vector<SolidBox> level_boxes(platform::World& w)
{
    std::vector<platform::BoxCollider*> boxes;
    w.find_components(boxes);
    std::vector<SolidBox> out;
    for (platform::BoxCollider* b : boxes)
    {
        platform::SceneObject& o = b->object();
        if (b->is_trigger || b->attached_body() || o.layer() != 0)
            continue;
        platform::Vec3 s = o.local_scale();
        for (const platform::SceneObject* p = o.parent(); p; p = p->parent())
            s = {s.x * p->local_scale().x, s.y * p->local_scale().y, s.z * p->local_scale().z};
        platform::Vec3 half{std::abs(b->size.x * s.x) / 2, std::abs(b->size.y * s.y) / 2, std::abs(b->size.z * s.z) / 2};
        platform::Vec3 c = o.position() + rotate(o.rotation(), platform::Vec3{b->center.x * s.x, b->center.y * s.y,
                                                                               b->center.z * s.z});
        out.push_back({c, half, o.rotation()});
    }
    return out;
}

bool inside(const SolidBox& box, platform::Vec3 p)
{
    platform::Vec3 q = rotate(conjugate(box.rotation), p - box.centre);
    // A body may touch a wall, so a few centimetres of overlap do not count.
    constexpr float slack = 0.05f;
    return std::abs(q.x) < box.half.x - slack && std::abs(q.y) < box.half.y - slack &&
           std::abs(q.z) < box.half.z - slack;
}

} // namespace

TEST(Bots, InARealLevelBotsStayOutOfWallsAndKeepMoving)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(enter_with_bots(mw, a, "warehouse", 3));
    ASSERT_TRUE(enter_with_bots(mw, b, "warehouse", 3));
    std::vector<SolidBox> solid = level_boxes(mw.world(a));
    ASSERT_GT(solid.size(), 10u);

    struct Watch
    {
        platform::Vec3 from;
        float still = 0;
        float longest = 0;
    };
    std::map<int, Watch> watch;
    constexpr float dt = 1.0f / 60;
    for (int f = 0; f < 40 * 60; ++f)
    {
        mw.frame(dt);
        for (std::size_t m : {a, b})
            for (const auto& pd : mw.menu(m).my_bots)
            {
                const game::player_controller* pc = own_body(mw, m, pd->net_id);
                Watch& w = watch[pd->net_id];
                if (!pc || pc->is_dead)
                {
                    w = {};
                    continue;
                }
                platform::Vec3 p = pc->object().position();
                platform::Vec3 centre = p + platform::Vec3{0, 0.9f, 0};
                for (const SolidBox& box : solid)
                    ASSERT_FALSE(inside(box, centre)) << pd->name.value_or("") << " inside a wall at frame " << f;
                if (w.still == 0 || std::hypot(p.x - w.from.x, p.z - w.from.z) > 0.5f)
                {
                    w.from = p;
                    w.still = dt;
                }
                else
                    w.still += dt;
                w.longest = std::max(w.longest, w.still);
            }
    }
    for (const auto& [id, w] : watch)
        EXPECT_LT(w.longest, 4.0f) << "bot " << id << " stood still for " << w.longest << " s";
}

TEST(Bots, ABotFightsAnotherMembersPlayerAndItsOwnersAlike)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // Member b has the level's data but no bot table of its own.
    ASSERT_TRUE(enter_with_bots(mw, a, "courtyard", 1));
    ASSERT_TRUE(enter_with_bots(mw, b, "courtyard", 1, 0));
    int bot_id = mw.menu(a).my_bots.at(0)->net_id;
    game::player_controller* bot = own_body(mw, a, bot_id);
    ASSERT_NE(bot, nullptr);
    game::bot& brain = *bot->object().get_component<game::bot>();
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, mw.number(b)).size() == 1; }));

    struct Case
    {
        const char* name;
        std::size_t owner; // the member whose player the bot meets
    };
    for (Case c : {Case{"another member's player, through its copy", b}, Case{"its owner's own player", a}})
    {
        SCOPED_TRACE(c.name);
        game::player_controller& target = *pc_of(mw.characters(a, mw.number(c.owner))[0]);
        game::player_controller& real = *pc_of(mw.characters(c.owner, mw.number(c.owner))[0]);
        ASSERT_FALSE(real.is_dead);
        // The two players may have been given the same spawn point; a tie goes to the first collider returned, so
        // the other player is taken to the spawn point farthest from the target, out of the bot's reach.
        std::size_t other = c.owner == a ? b : a;
        platform::Vec3 t = target.object().position();
        std::vector<platform::SceneObject*> points;
        mw.world(a).find_all_with_tag("SP", points);
        ASSERT_FALSE(points.empty());
        platform::SceneObject* far = *std::max_element(points.begin(), points.end(), [&](auto* p, auto* q) {
            return distance(p->position(), t) < distance(q->position(), t);
        });
        pc_of(mw.characters(other, mw.number(other))[0])
            ->object()
            .get_component<platform::CharacterMover>()
            ->set_position(far->position());
        game::player_controller& bystander = *pc_of(mw.characters(a, mw.number(other))[0]);
        ASSERT_TRUE(mw.until([&] { return distance(bystander.object().position(), t) > 3 + brain.scan_radius; }))
            << "the spawn points lie close together";
        // The bot stands three units from the target, which stays where it is. Its destinations are all drawn at
        // the origin, where the fountain leaves no mesh: it stands without a route, and fights from there.
        platform::Vec3 at = target.object().position() + platform::Vec3{3, 0, 0};
        bot->object().get_component<platform::CharacterMover>()->set_position(at);
        brain.max_map_x = brain.max_map_z = 0;
        brain.path.corners = {at};
        brain.cur_point_index = 0;
        brain.enemy_pc = {};
        int before = real.health + real.armor;
        ASSERT_TRUE(mw.until([&] { return brain.enemy_pc.get() == &target; }, 60));
        EXPECT_TRUE(mw.until([&] { return real.health + real.armor < before || real.is_dead; }, 5 * 60))
            << "the bot's hits reach the player on the member that runs it";
        real.health = 10;
    }
}
