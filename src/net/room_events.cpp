// The custom room events: dispatch by code.
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

using namespace platform;

void main_menu::on_event(std::uint8_t code, const Value& content, int sender)
{
    // The handlers of each code come with the match; until then an event is only logged.
    world().log().debug("events", format("event %d from member %d: %s", int(code), sender,
                                         to_string(content).c_str()));
}

} // namespace game
