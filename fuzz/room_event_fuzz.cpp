// Fuzzes the game's handling of custom room events: outside content under every code, raised by one member of a
// level and handled by both (the sender hears its own events too).
#include "two_members.h"

#include "platform/value_codec.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::TwoMembers members;
    test::MultiWorld& w = members.stage();
    // The input is a run of events: a code byte, a length byte and that many bytes of encoded content.
    std::span<const std::uint8_t> in(data, size);
    while (in.size() >= 2)
    {
        // Codes 1 to 13 are the game's (9 is unused), 0 and 14 stand for every other.
        auto code = std::uint8_t(in[0] % 15);
        std::size_t length = std::min<std::size_t>(in[1], in.size() - 2);
        auto content = platform::decode_value(in.subspan(2, length));
        in = in.subspan(2 + length);
        if (content)
            w.world(1).net().raise_event(code, content.value(),
                                         {.receivers = platform::Receivers::all, .reliable = true, .cache = false});
    }
    w.frames(3);
    return 0;
}
