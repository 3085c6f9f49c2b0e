// Fuzzes the typed content decoder: outside bytes decode or fail cleanly, and what decodes re-encodes stably.
#include "platform/value_codec.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto value = platform::decode_value(std::span<const std::uint8_t>(data, size));
    if (!value)
        return 0;
    // Compared as bytes, not values: a NaN never equals itself but must still survive the trip.
    std::vector<std::uint8_t> once = platform::encode_value(value.value());
    auto again = platform::decode_value(once);
    if (!again || platform::encode_value(again.value()) != once)
        std::abort();
    platform::to_string(value.value());
    return 0;
}
