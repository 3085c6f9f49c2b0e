// net_view's handling of the per-character events: shape checks, the sender checks, then the character's call.
#include "net/net_view.h"

#include "core/main_menu.h"

#include "platform/world.h"

#include <cmath>
#include <vector>

namespace game
{

using namespace platform;

namespace
{
/// The int element `i` of an object array, when it is one.
std::optional<int> int_at(const Value::ObjectArray& a, std::size_t i)
{
    // A missing element and one of another type both give nullopt, so callers need a single test.
    return i < a.size() ? a[i].as_int() : std::nullopt;
}

// NaN and infinity count as missing too; otherwise one bad component would spread through
// normalized into the whole direction of a hit.
std::optional<float> float_at(const Value::ObjectArray& a, std::size_t i)
{
    if (i >= a.size())
        return std::nullopt;
    auto f = a[i].as_float();
    return f && std::isfinite(*f) ? f : std::nullopt;
}
} // namespace

// An inactive character ignores its events altogether, malformed ones included. The controller's
// codes 1 to 8 arrive here as well and end in the default case.
void net_view::on_event(std::uint8_t code, const Value& content, int sender)
{
    if (!object().active_in_hierarchy())
        return;
    switch (CharacterEvent(code))
    {
    case CharacterEvent::damage: GetDamageFromNet(content, sender); break;
    case CharacterEvent::health: AddHealth(content, sender); break;
    case CharacterEvent::weapon: ChangeWeapon(content, sender); break;
    case CharacterEvent::shot: ShootFromNet(content, sender); break;
    default: break;
    }
}

// Malformed content names no target, so each active view that hears it reports it. Well-formed
// content for another character is the normal case, as the event reaches every view, and is passed
// over without a log line: a hit naming 7 gives nullptr on the view with net_id 8.
const Value::ObjectArray* net_view::addressed(const Value& content, std::size_t count, std::uint8_t code,
                                              int sender, const char* shape) const
{
    const Value::ObjectArray* a = content.as_array_of(count);
    std::optional<int> target = a ? int_at(*a, 1) : std::nullopt;
    if (!target)
    {
        drop(code, sender, shape);
        return nullptr;
    }
    return *target == net_id ? a : nullptr;
}

// The controller is looked up at the first bad event, and again whenever the kept reference has
// gone empty. Without a controller the warning goes straight to the log.
void net_view::drop(std::uint8_t code, int sender, const char* why) const
{
    // Every view hears every event: the controller counts each malformed one once, whichever views report it.
    if (!faults_to_)
        faults_to_ = world().find_component<main_menu>();
    if (main_menu* m = faults_to_.get())
        return m->report_peer(sender, code, format("for character %d: %s", net_id, why));
    world().log().warning("net", format("event %d from member %d for character %d dropped: %s", int(code), sender,
                                        net_id, why));
}

// Tries the view that matched last time before searching the others. The kept view has to pass the
// same test, since the question may now be about another attacker, or its identity or owner may
// have changed. A failed search leaves it in place for the next call.
bool net_view::member_runs(int sender, int id) const
{
    auto runs = [&](const net_view& v) { return v.net_id == id && v.owner_member() == sender; };
    if (const net_view* last = last_runner_.get(); last && runs(*last))
        return true;
    if (net_view* v = world().find_component_of_type<net_view>(runs))
    {
        last_runner_ = v;
        return true;
    }
    return false;
}

void net_view::GetDamageFromNet(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(CharacterEvent::damage);
    const Value::ObjectArray* a = addressed(content, 6, code, sender, "not an array of 6 naming a character");
    if (!a)
        return;
    std::optional<int> count = int_at(*a, 0);
    std::optional<int> attacker = int_at(*a, 2);
    std::optional<float> x = float_at(*a, 3), y = float_at(*a, 4), z = float_at(*a, 5);
    if (!count || !attacker || !x || !y || !z)
        return drop(code, sender, "wrong element types or a direction that is not finite");
    // Refused before the sender is looked at, so a count of zero or below never reaches the
    // character, whoever sent it.
    if (*count < 1)
        return drop(code, sender, "a hit of less than one point");
    // A ray hit comes from the member that runs the shooter, an explosion hit from the member that runs the victim.
    if (sender != owner_member() && !member_runs(sender, *attacker))
        return drop(code, sender, "the sender runs neither the attacker nor the victim");
    // Looked up only after the checks, so bad content is reported even when the object has no
    // net_character.
    net_character* p = pc.get();
    if (!p)
        return;
    if (*count > p->strongest_hit())
        drop(code, sender,
             format("a hit of %d points, more than any weapon deals; cut to %d", *count, p->strongest_hit()).c_str());
    // The sender's vector gives only the direction of the hit; its length is removed because
    // Damage is promised a unit vector. For example, (0, 3, 4) becomes (0, 0.6, 0.8).
    Vec3 dir = normalized(Vec3{*x, *y, *z});
    game::Damage d;
    d.count = *count;
    d.owner_id = *attacker;
    d.fdx = dir.x;
    d.fdy = dir.y;
    d.fdz = dir.z;
    p->Damage(d);
}

void net_view::AddHealth(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(CharacterEvent::health);
    const Value::ObjectArray* a = addressed(content, 2, code, sender, "not an array of 2 naming a character");
    if (!a)
        return;
    std::optional<int> h = int_at(*a, 0);
    if (!h || *h < 1)
        return drop(code, sender, "the amount is not a whole number above 0");
    // Healing has a single rightful sender, unlike damage, where the attacker's member may send as
    // well.
    if (sender != owner_member())
        return drop(code, sender, "the sender does not run this character");
    net_character* p = pc.get();
    if (!p)
        return;
    if (*h > p->largest_heal())
        drop(code, sender, format("healing of %d, more than a medkit gives; cut to %d", *h, p->largest_heal()).c_str());
    p->AddHealth(*h);
}

void net_view::ChangeWeapon(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(CharacterEvent::weapon);
    const Value::ObjectArray* a = addressed(content, 2, code, sender, "not an array of 2 naming a character");
    if (!a)
        return;
    // Any whole number passes, negative ones included; judging the range is left to SetWeapon.
    std::optional<int> i = int_at(*a, 0);
    if (!i)
        return drop(code, sender, "the weapon number is not a whole number");
    if (sender != owner_member())
        return drop(code, sender, "the sender does not run this character");
    if (net_character* p = pc.get())
        p->SetWeapon(*i);
}

// A bare int cannot go through addressed, so the same order is repeated by hand: shape, target,
// sender.
void net_view::ShootFromNet(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(CharacterEvent::shot);
    std::optional<int> target = content.as_int();
    if (!target)
        return drop(code, sender, "not a whole number naming a character");
    if (*target != net_id)
        return;
    // This has to come after the target test. The other way round, each view run by a different
    // member would report a perfectly good shot meant for someone else.
    if (sender != owner_member())
        return drop(code, sender, "the sender does not run this character");
    // The shot carries no weapon or direction, so what is fired depends on the state this copy has
    // at that moment.
    if (net_character* p = pc.get())
        p->GetAuthoriterianShoot();
}

} // namespace game
