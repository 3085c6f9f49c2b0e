// net_view: creation and Init, the observed stream and the follow step of remote copies, and sending the four
// per-character events.
#include "net/net_view.h"

#include "core/content_check.h"

#include "platform/dump.h"
#include "platform/physics_components.h"
#include "platform/world.h"

#include <cmath>

namespace game
{

using namespace platform;

// Puts the follow target where the character already stands, so a remote copy that has had no
// stream yet stays in place and is not drawn toward a default position. A missing network view is
// reported but creation goes on, which is why Init, owner_member and dump_state test the reference
// before using it.
void net_view::on_create()
{
    pc = object().get_component<net_character>();
    mover_ = object().get_component<CharacterMover>();
    view = object().get_component<NetworkView>();
    if (!view)
        report_missing(*this, "a network_view on its own object");
    net_position = object().position();
    net_rotation = object().rotation();
    world().net().add_listener(*this, *this);
    // Six and two are the element counts that GetDamageFromNet and the health and weapon handlers
    // demand; the senders and the receivers have to change together.
    damage_content_.reuse_array().resize(6);
    pair_content_.reuse_array().resize(2);
}

// The flags, name and identity are stored before the identifier is judged, so a refused character
// still has its net_id while its network view keeps the identifier it had before.
void net_view::Init(bool my, bool bot, std::string n, int nid, int vid)
{
    is_mine = my;
    is_bot = bot;
    net_name = std::move(n);
    net_id = nid;
    NetworkView* v = view.get();
    if (!v)
        return;
    if (vid == 0)
    {
        world().log().warning("net", format("character %d came without a view identifier; it follows nothing", nid));
        return;
    }
    // Finding this very view is no clash, so a repeated Init with the same identifier goes
    // through.
    if (NetworkView* other = world().net().find_view(vid); other && other != v)
    {
        world().log().warning("net", format("view identifier %d of character %d is already in use here; refused",
                                            vid, nid));
        return;
    }
    v->set_view_id(vid);
}

// The sender checks of the stream and of the events compare against this result, so it is asked of
// the network view at each call and not kept here.
int net_view::owner_member() const
{
    const NetworkView* v = view.get();
    return v ? v->owner() : 0;
}

void net_view::on_frame()
{
    // For a character run here, net_position is merely the last place sent, and following it would
    // pull the character back.
    if (is_mine || is_bot)
        return;
    float dt = world().time().delta();
    Vec3 p = lerp(object().position(), net_position, clamp01(net_move_speed + dt));
    // With a factor of 1 and a frame of 0.02 s, the copy turns by 0.02 of the remaining
    // difference; the clamp keeps a long frame from turning it past the target.
    Quat q = nlerp(object().rotation(), net_rotation, clamp01(net_rot_speed * dt));
    // The mover's capsule must stand where the copy is drawn, or rays would hit it where it spawned.
    if (CharacterMover* mover = mover_.get())
        mover->set_position(p);
    else
        object().set_position(p);
    object().set_rotation(q);
}

// Position goes out before rotation, the order in which read_stream takes them.
void net_view::write_stream(Stream& out)
{
    net_position = object().position();
    net_rotation = object().rotation();
    out.write(net_position);
    out.write(net_rotation);
}

void net_view::read_stream(Stream& in, int sender)
{
    if (sender != owner_member())
    {
        world().log().debug("net", format("stream for character %d from member %d, who does not run it; dropped",
                                          net_id, sender));
        return;
    }
    // Both values are read before either is judged, and the targets change only if both are good,
    // so a copy never gets the position of one update with the rotation of another.
    auto p = in.read().as_vec3();
    auto q = in.read().as_quat();
    if (!p || !q || !is_finite(*p) || !is_finite(*q))
    {
        world().log().warning("net", format("malformed stream for character %d from member %d; dropped", net_id,
                                            sender));
        return;
    }
    net_position = *p;
    // A peer can send a quaternion of another length, while on_frame blends toward this one as a
    // rotation.
    net_rotation = normalized(*q);
}

// The senders apply nothing themselves: the event also comes back to this member, and its effect
// starts in on_event here as it does elsewhere.
void net_view::raise(CharacterEvent code, Value content)
{
    world().net().raise_event(std::uint8_t(code), std::move(content),
                              {.receivers = Receivers::all, .reliable = true, .cache = false});
}

// The content is the bare net_id, without an array around it, which is the form ShootFromNet
// reads.
void net_view::ShootToNet()
{
    raise(CharacterEvent::shot, Value(net_id));
}

void net_view::ChangeWeaponToNet(int i)
{
    raise_pair(CharacterEvent::weapon, i);
}

void net_view::AddHealthToNet(int h)
{
    raise_pair(CharacterEvent::health, h);
}

void net_view::raise_pair(CharacterEvent code, int value)
{
    Value::ObjectArray& a = pair_content_.reuse_array();
    a.resize(2);
    a[0] = Value(value);
    a[1] = Value(net_id);
    world().net().raise_event(std::uint8_t(code), pair_content_,
                              {.receivers = Receivers::all, .reliable = true, .cache = false});
}

void net_view::AddDamegeToNet(const Damage& d)
{
    // Hits come every few frames in a fight: the content is built in a value kept for it, not a new array.
    Value::ObjectArray& a = damage_content_.reuse_array();
    // Element 1 has to stay the victim's identity, because addressed looks for the target there. A
    // hit of 30 points by character 3 on character 7 starts with 30, 7, 3, and the direction
    // follows.
    a.resize(6);
    a[0] = Value(d.count);
    a[1] = Value(net_id);
    a[2] = Value(d.owner_id);
    a[3] = Value(d.fdx);
    a[4] = Value(d.fdy);
    a[5] = Value(d.fdz);
    world().net().raise_event(std::uint8_t(CharacterEvent::damage), damage_content_,
                              {.receivers = Receivers::all, .reliable = true, .cache = false});
}

void net_view::dump_state(DumpWriter& out) const
{
    out.field("net_id", net_id);
    out.field("net_name", net_name);
    out.field("is_mine", is_mine);
    out.field("is_bot", is_bot);
    const NetworkView* v = view.get();
    out.field("view_id", v ? v->view_id() : 0);
}

void register_net_components(Registry& r)
{
    r.add<net_view>("net_view").fields([](net_view& c, Fields& f) {
        f.read("net_move_speed", c.net_move_speed);
        f.read("net_rot_speed", c.net_rot_speed);
    });
}

} // namespace game
