// The wire form of a typed content Value (msgpack), with bounds on everything read from outside.
#pragma once

#include "platform/base.h"
#include "base/result.h"
#include "base/value.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform
{

/// Bounds that decoding enforces; anything beyond them is an Error, never a large allocation.
struct ValueLimits
{
    std::size_t max_bytes = 16 * 1024; ///< The whole encoded value.
    std::size_t max_string = 1024;     ///< Bytes of one string.
    std::size_t max_array = 1024;      ///< Elements of one object, int or bool array.
    std::size_t max_depth = 8;         ///< Object arrays inside one another, the outermost included.
};

/// Encodes `value` into `out` (replacing its contents). none is encoded too and decodes as none.
void encode_value_into(const Value& value, std::vector<std::uint8_t>& out);
[[nodiscard]] std::vector<std::uint8_t> encode_value(const Value& value);
/// Encodes these values as one object array, as encode_value_into(Value(ObjectArray(values))) would.
void encode_values_into(std::span<const Value> values, std::vector<std::uint8_t>& out);

/// Decodes exactly these bytes (trailing bytes are an error). Never throws; the error's path points at the
/// element that was wrong ("[3][1]").
[[nodiscard]] Result<Value> decode_value(std::span<const std::uint8_t> bytes, const ValueLimits& limits = {});

/// Decodes like decode_value into `out`, a value kept between receipts whose storage is reused: a steady stream
/// of same-shaped contents decodes without allocating. On an error `out` is unspecified.
[[nodiscard]] Status decode_value_into(std::span<const std::uint8_t> bytes, Value& out,
                                       const ValueLimits& limits = {});

} // namespace platform
