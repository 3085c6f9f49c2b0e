// Fuzzes the observed-stream content a member's character copy reads: any values, from its owner or another
// member, followed by frames in which the copy moves to what it read.
#include "two_members.h"

#include "platform/value_codec.h"

#include "platform/net_client.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::TwoMembers members;
    test::MultiWorld& w = members.stage();
    if (size < 1)
        return 0;
    // The first byte picks the stamped sender (mostly the owner), the rest is one stream message.
    int owner = w.number(1);
    int sender = data[0] < 200 ? owner : data[0] % 4;
    auto content = platform::decode_value(std::span<const std::uint8_t>(data + 1, size - 1));
    if (!content)
        return 0;
    std::vector<platform::Value> values;
    if (const auto* array = content.value().as_array())
        values = *array;
    else
        values.push_back(content.value());
    for (game::net_view* copy : w.characters(0, owner))
        if (copy->view)
            if (platform::StreamObserver* observer = copy->view->observed())
            {
                platform::Stream stream(values);
                observer->read_stream(stream, sender);
            }
    w.frames(3);
    return 0;
}
