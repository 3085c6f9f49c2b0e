// Reading checked fields out of an unpacked msgpack message, and writing into a byte vector.
#pragma once

#include "service/protocol.h"

#include "base/msgpack_writer.h"

#include <msgpack.hpp>

#include <string>
#include <string_view>

namespace service::detail
{

/// Thrown inside the decoder only; the public decode functions turn it into an Error.
struct FieldError
{
    // The message name, then the field if there is one, as in RaiseEvent.targets[3]. Empty when
    // the tag itself is unknown.
    std::string path;
    std::string message;
};

using base::ByteWriter;
using base::Packer;
using base::pack_bytes;
using base::pack_string;

/// The fields of one message: a msgpack array whose element 0 is the message tag.
class Fields
{
public:
    // Only references are kept, so the unpacked message and the limits must outlive this object.
    // The caller must have checked that the object is an array with at least the tag in it: the
    // union is read unchecked, and expect subtracts 1 from the size.
    Fields(const msgpack::object& array, std::string_view message, const DecodeLimits& limits)
        : array_(array.via.array), message_(message), limits_(limits)
    {
    }

    /// Requires exactly `count` fields after the tag (at least, when `exact` is false).
    void expect(std::size_t count, bool exact = true) const
    {
        std::size_t have = array_.size - 1;
        if (exact ? have != count : have < count)
            fail("", "expected " + std::to_string(count) + " fields, got " + std::to_string(have));
    }

    // max is inclusive. msgpack-c gives negative numbers a type of their own, so they fail the
    // type test and never reach the range test.
    [[nodiscard]] std::uint64_t unsigned_int(std::size_t i, std::string_view name, std::uint64_t max) const
    {
        const msgpack::object& o = at(i);
        if (o.type != msgpack::type::POSITIVE_INTEGER)
            fail(name, "expected an unsigned integer");
        if (o.via.u64 > max)
            fail(name, "out of range");
        return o.via.u64;
    }

    [[nodiscard]] std::int32_t int32(std::size_t i, std::string_view name) const { return int32_of(at(i), name); }

    [[nodiscard]] bool boolean(std::size_t i, std::string_view name) const
    {
        const msgpack::object& o = at(i);
        if (o.type != msgpack::type::BOOLEAN)
            fail(name, "expected a bool");
        return o.via.boolean;
    }

    [[nodiscard]] std::string string(std::size_t i, std::string_view name) const
    {
        return string_of(at(i), name);
    }

    // Copies the bytes, because the unpacked object may point into the caller's buffer.
    [[nodiscard]] Bytes bytes(std::size_t i, std::string_view name) const
    {
        const msgpack::object& o = at(i);
        if (o.type != msgpack::type::BIN)
            fail(name, "expected bytes");
        auto* p = reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr);
        return Bytes(p, p + o.via.bin.size);
    }

    // The element count is checked before the reserve, so a message cannot cause an allocation
    // beyond max elements.
    [[nodiscard]] std::vector<std::int32_t> int_list(std::size_t i, std::string_view name, std::size_t max) const
    {
        const msgpack::object& o = array_of(at(i), name, max);
        std::vector<std::int32_t> out;
        out.reserve(o.via.array.size);
        for (std::uint32_t k = 0; k < o.via.array.size; ++k)
            out.push_back(int32_of(o.via.array.ptr[k], std::string(name) + "[" + std::to_string(k) + "]"));
        return out;
    }

    /// The array at field i, checked against `max` elements.
    [[nodiscard]] const msgpack::object& array(std::size_t i, std::string_view name, std::size_t max) const
    {
        return array_of(at(i), name, max);
    }

    // Takes the object instead of an index, as int32_of and string_of do, so values nested inside
    // a field get the same checks and error paths.
    const msgpack::object& array_of(const msgpack::object& o, std::string_view name, std::size_t max) const
    {
        if (o.type != msgpack::type::ARRAY)
            fail(name, "expected an array");
        if (o.via.array.size > max)
            fail(name, "more than " + std::to_string(max) + " elements");
        return o;
    }

    // msgpack-c keeps positive values in u64 and negative ones in i64, so each sign has its own
    // test. 2147483647 and -2147483648 pass, 2147483648 fails.
    std::int32_t int32_of(const msgpack::object& o, std::string_view name) const
    {
        if (o.type == msgpack::type::POSITIVE_INTEGER && o.via.u64 <= 0x7fffffffu)
            return std::int32_t(o.via.u64);
        if (o.type == msgpack::type::NEGATIVE_INTEGER && o.via.i64 >= -0x7fffffffll - 1)
            return std::int32_t(o.via.i64);
        fail(name, "expected a 32-bit integer");
    }

    // The limit counts bytes, not characters, and the text is not checked to be valid UTF-8.
    std::string string_of(const msgpack::object& o, std::string_view name) const
    {
        if (o.type != msgpack::type::STR)
            fail(name, "expected a string");
        if (o.via.str.size > limits_.max_string)
            fail(name, "longer than " + std::to_string(limits_.max_string) + " bytes");
        return std::string(o.via.str.ptr, o.via.str.size);
    }

    // Never returns, which is why int32_of can end with a call to it and no return value. An empty
    // name blames the message as a whole.
    [[noreturn]] void fail(std::string_view name, std::string message) const
    {
        std::string path(message_);
        if (!name.empty())
            path += "." + std::string(name);
        throw FieldError{std::move(path), std::move(message)};
    }

private:
    // Skips the tag, so field 0 is array element 1. There is no bounds check: expect must have
    // confirmed the count first.
    const msgpack::object& at(std::size_t i) const { return array_.ptr[i + 1]; }

    const msgpack::object_array& array_;
    std::string_view message_;
    const DecodeLimits& limits_;
};

} // namespace service::detail
