// The hostile member's events, raised with the game's own delivery options.
#include "support/hostile_member.h"

namespace test
{

using namespace platform;

// Raises events through the net client, reliably, uncached and to all receivers; the other senders
// only pack their arguments into its content.
void HostileMember::all(std::uint8_t code, Value content)
{
    net_.raise_event(code, std::move(content), {.receivers = Receivers::all, .reliable = true, .cache = false});
}

void HostileMember::pair(std::uint8_t code, int value, int net_id)
{
    // The value goes before the identity: weapon(5, 2) sends [2, 5] with code 12.
    all(code, Value(Value::ObjectArray{Value(value), Value(net_id)}));
}

void HostileMember::damage(int net_id, int count, int attacker, Vec3 dir)
{
    all(10, Value(Value::ObjectArray{Value(count), Value(net_id), Value(attacker), Value(dir.x), Value(dir.y),
                                     Value(dir.z)}));
}

} // namespace test
