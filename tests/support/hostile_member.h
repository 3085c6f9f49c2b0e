// A member whose game sends events shaped exactly as the game sends them, but as many and with whatever values
// its owner likes: through the same net client the game uses, so the service stamps it like any other member.
#pragma once

#include "base/math.h"
#include "platform/net_client.h"
#include "base/value.h"

#include <cstdint>

namespace test
{

class HostileMember
{
public:
    explicit HostileMember(platform::NetClient& net) : net_(net) {}

    /// Event 13: character `net_id` fires its current weapon.
    void shot(int net_id) { all(13, platform::Value(net_id)); }
    /// Event 12: character `net_id` holds weapon `i`.
    void weapon(int net_id, int i) { pair(12, i, net_id); }
    /// Event 11: character `net_id` heals by `h`.
    void heal(int net_id, int h) { pair(11, h, net_id); }
    /// Event 10: character `net_id` takes `count` points from `attacker`, hit along `dir`.
    void damage(int net_id, int count, int attacker, platform::Vec3 dir = {0, 0, 1});
    /// Any code and content, to every member (the sender included, as the game sends events 10 to 13).
    void all(std::uint8_t code, platform::Value content);

private:
    void pair(std::uint8_t code, int value, int net_id);

    platform::NetClient& net_;
};

} // namespace test
