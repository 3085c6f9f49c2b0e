// Value <-> msgpack: plain kinds map to msgpack kinds; vectors, quaternions and typed arrays are ext records.
#include "platform/value_codec.h"

#include "platform/base.h"
#include "base/msgpack_reader.h"
#include "base/msgpack_writer.h"

#include <bit>
#include <cstring>
#include <string>

namespace platform
{

namespace
{

// ext type numbers; part of the wire format, never renumbered.
enum Ext : std::int8_t
{
    // Each number is shared by pack, which writes it, and by both readers' read_ext, which switch
    // on it. A new type needs a case in pack and in Reader::read_ext. FastReader's default returns
    // false, so a type unknown to it alone still decodes through the slower Reader.
    ext_vec3 = 1,
    ext_quat = 2,
    ext_int_array = 3,
    ext_bool_array = 4,
};

using base::ByteWriter;
using base::Packer;

// Little-endian on the wire whatever the machine.
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    // Lowest byte first, so 513 (0x0201) becomes 01 02 00 00. Only ext bodies use this order;
    // msgpack's own numbers are big-endian, as in pack_float32.
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// Inverse of put_u32; the caller must have checked that four bytes are there.
std::uint32_t get_u32(const char* p)
{
    std::uint32_t v = 0;
    // The inner cast to an unsigned byte matters where char is signed: 0xff would otherwise widen
    // to 0xffffffff and spoil the higher bytes.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(p[i])) << (8 * i);
    return v;
}

// The ext header through the packer, then the body straight into the same bytes: no buffer of its own.
void pack_ext_header(Packer& p, Ext type, std::size_t size)
{
    p.pack_ext(size, type);
}

// The header states 4 bytes per float, so three floats announce a 12-byte body and four announce
// 16, the exact sizes the readers insist on. The bits are copied as they are, so no value is
// rounded.
void pack_floats(Packer& p, std::vector<std::uint8_t>& out, Ext type, std::initializer_list<float> floats)
{
    pack_ext_header(p, type, 4 * floats.size());
    for (float f : floats)
        put_u32(out, std::bit_cast<std::uint32_t>(f));
}

// msgpack-cxx writes a whole-numbered float as an integer, which would come back as an int Value; the float
// kind must survive, so the float32 record is written by hand.
void pack_float32(std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    // 0xca is msgpack's float32 marker, followed by the bits with the highest byte first: 1.0f is
    // 0x3f800000 and goes out as ca 3f 80 00 00.
    out.push_back(0xca);
    for (int i = 3; i >= 0; --i)
        out.push_back(std::uint8_t(bits >> (8 * i)));
}

// Appends one value, calling itself for list elements. p must write into the same bytes as out,
// because some cases use the packer, some push to out directly and ext records do both in turn.
void pack(Packer& p, std::vector<std::uint8_t>& out, const Value& v)
{
    switch (v.kind())
    {
    case ValueKind::none: p.pack_nil(); break;
    case ValueKind::int_: p.pack_int32(*v.as_int()); break;
    case ValueKind::float_: pack_float32(out, *v.as_float()); break;
    case ValueKind::bool_:
        if (*v.as_bool())
            p.pack_true();
        else
            p.pack_false();
        break;
    case ValueKind::string:
    {
        base::pack_string(p, *v.as_string());
        break;
    }
    case ValueKind::vec3:
    {
        Vec3 a = *v.as_vec3();
        pack_floats(p, out, ext_vec3, {a.x, a.y, a.z});
        break;
    }
    case ValueKind::quat:
    {
        Quat q = *v.as_quat();
        pack_floats(p, out, ext_quat, {q.x, q.y, q.z, q.w});
        break;
    }
    case ValueKind::object_array:
    {
        const Value::ObjectArray& a = *v.as_array();
        // The count must go out before the elements, which carry no end mark. Each element then
        // follows as a complete value of its own kind, so a list can mix kinds and hold other
        // lists.
        p.pack_array(std::uint32_t(a.size()));
        for (const Value& e : a)
            pack(p, out, e);
        break;
    }
    case ValueKind::int_array:
    {
        const auto& a = *v.as_int_array();
        // The ext size is in bytes, not elements: three ints announce 12. It must match what the
        // loop appends, or the reader would take the following value's bytes as part of this one.
        pack_ext_header(p, ext_int_array, 4 * a.size());
        for (std::int32_t e : a)
            put_u32(out, std::uint32_t(e));
        break;
    }
    case ValueKind::bool_array:
    {
        const auto& a = *v.as_bool_array();
        // One byte per bool, so here the byte size and the element count are the same.
        pack_ext_header(p, ext_bool_array, a.size());
        for (bool e : a)
            out.push_back(e ? 1 : 0);
        break;
    }
    }
}

// Thrown by Reader::fail and caught in decode_value, which turns it into an Error. It does not
// derive from std::exception, so it needs its own catch clause there.
struct BadValue
{
    std::string path;
    std::string message;
};

// Turns a parsed msgpack tree into a Value and throws BadValue at the first thing it refuses. It
// keeps only a reference to the limits, so they must outlive it.
class Reader
{
public:
    explicit Reader(const ValueLimits& limits) : limits_(limits) {}

    // path names the place being read for error messages: it is empty at the top, and the first
    // element of the third element is "[2][0]". depth counts the lists around o.
    Value read(const msgpack::object& o, const std::string& path, std::size_t depth) const
    {
        switch (o.type)
        {
        case msgpack::type::NIL: return Value();
        case msgpack::type::BOOLEAN: return Value(o.via.boolean);
        case msgpack::type::POSITIVE_INTEGER:
            // The parser gives a non-negative number as u64, so this compares unsigned against the
            // largest int, 2147483647, before narrowing.
            if (o.via.u64 > 0x7fffffffu)
                fail(path, "integer beyond 32 bits");
            return Value(int(o.via.u64));
        case msgpack::type::NEGATIVE_INTEGER:
            // The lower bound is -2147483648, the smallest 32-bit int.
            if (o.via.i64 < -0x7fffffffll - 1)
                fail(path, "integer beyond 32 bits");
            return Value(int(o.via.i64));
        // msgpack-cxx keeps float32 numbers in the f64 member as well, so narrowing gives back the
        // float that was sent. A FLOAT64 has its own type and is refused in the default case.
        case msgpack::type::FLOAT32: return Value(float(o.via.f64));
        case msgpack::type::STR:
            if (o.via.str.size > limits_.max_string)
                fail(path, "string longer than " + std::to_string(limits_.max_string) + " bytes");
            // Copies the text, which the parsed object only points to within the input bytes.
            return Value(std::string(o.via.str.ptr, o.via.str.size));
        case msgpack::type::ARRAY:
        {
            // A list at the top has depth 0, so with max_depth 1 a flat list passes while the
            // inner list of [[1]], at depth 1, is refused. Plain values and ext records are not
            // counted as a level.
            if (depth >= limits_.max_depth)
                fail(path, "nested deeper than " + std::to_string(limits_.max_depth));
            if (o.via.array.size > limits_.max_array)
                fail(path, "array longer than " + std::to_string(limits_.max_array));
            Value::ObjectArray a;
            a.reserve(o.via.array.size);
            for (std::uint32_t i = 0; i < o.via.array.size; ++i)
                a.push_back(read(o.via.array.ptr[i], path + "[" + std::to_string(i) + "]", depth + 1));
            return Value(std::move(a));
        }
        case msgpack::type::EXT: return read_ext(o, path);
        default: fail(path, "not a value kind (map, bytes or double)");
        }
    }

private:
    Value read_ext(const msgpack::object& o, const std::string& path) const
    {
        // data() and size leave out the ext's type byte, so offset 0 is the first byte of the
        // body.
        const char* body = o.via.ext.data();
        std::uint32_t size = o.via.ext.size;
        auto float_at = [&](std::uint32_t i) { return std::bit_cast<float>(get_u32(body + 4 * i)); };
        switch (o.via.ext.type())
        {
        // The size is compared exactly and before float_at runs, since float_at does no bounds
        // check of its own.
        case ext_vec3:
            if (size != 12)
                fail(path, "a vector needs 12 bytes");
            return Value(Vec3{float_at(0), float_at(1), float_at(2)});
        case ext_quat:
            if (size != 16)
                fail(path, "a quaternion needs 16 bytes");
            return Value(Quat{float_at(0), float_at(1), float_at(2), float_at(3)});
        case ext_int_array:
        {
            // Checked before dividing: 10 bytes would otherwise pass as two elements with the last
            // two bytes dropped unnoticed.
            if (size % 4 != 0)
                fail(path, "an int array needs 4 bytes per element");
            // The limit counts elements, the same one that applies to ordinary lists, so the byte
            // size is divided by 4 first.
            if (size / 4 > limits_.max_array)
                fail(path, "array longer than " + std::to_string(limits_.max_array));
            std::vector<std::int32_t> a(size / 4);
            for (std::uint32_t i = 0; i < size / 4; ++i)
                a[i] = std::int32_t(get_u32(body + 4 * i));
            return Value(std::move(a));
        }
        case ext_bool_array:
        {
            if (size > limits_.max_array)
                fail(path, "array longer than " + std::to_string(limits_.max_array));
            std::vector<bool> a(size);
            for (std::uint32_t i = 0; i < size; ++i)
            {
                // With a signed char, 0xff would compare as -1 and slip under this test; as an
                // unsigned byte it is 255 and is refused.
                if (std::uint8_t(body[i]) > 1)
                    fail(path + "[" + std::to_string(i) + "]", "a bool must be 0 or 1");
                a[i] = body[i] == 1;
            }
            return Value(std::move(a));
        }
        default: fail(path, "unknown ext type " + std::to_string(int(o.via.ext.type())));
        }
    }

    // Being noreturn, it lets the cases above go on after a failed check without a return, and the
    // switches end without one. An empty path is the top value, reported as "value".
    [[noreturn]] static void fail(const std::string& path, std::string message)
    {
        throw BadValue{path.empty() ? "value" : path, std::move(message)};
    }

    const ValueLimits& limits_;
};

/// Makes room in a kept list or text for `n`, with some to spare when it must grow: the same event's names and
/// lists differ a little in length from one to the next, and each longer one would grow it again.
template <typename List> void grow_for(List& kept, std::size_t n)
{
    constexpr std::size_t least = 16;
    // Never shrinks, and does nothing while n fits. Growing for 10 reserves 16, as 15 is below the
    // least; growing for 40 reserves 60. Only capacity changes, so the caller must still resize or
    // assign.
    if (kept.capacity() < n)
        kept.reserve(std::max(n + n / 2, least));
}

/// Reads what the full reader accepts straight from the bytes into a value kept by the caller, reusing its
/// storage; false for anything it is not sure of (an error, a form it does not know), which then goes through the
/// full reader, so bad bytes are refused with the same error as ever.
class FastReader
{
public:
    FastReader(std::span<const std::uint8_t> bytes, const ValueLimits& limits) : in_(bytes), limits_(limits) {}

    // Input left over after the value also counts as a failure, so that the full reader can report
    // the trailing bytes. out may already have been changed when this returns false.
    bool read_whole(Value& out) { return read(out, 0) && in_.at_end(); }

private:
    bool read(Value& out, std::size_t depth)
    {
        // peek shows the lead byte without consuming it. The branch chosen by that byte then has
        // in_ read the whole item, lead byte included.
        std::uint8_t b = 0;
        if (!in_.peek(b))
            return false;
        if (b == 0xc0)
        {
            out = Value();
            return in_.nil();
        }
        if (b == 0xc2 || b == 0xc3)
        {
            bool v = false;
            if (!in_.boolean(v))
                return false;
            out = Value(v);
            return true;
        }
        if (b == 0xca)
        {
            float f = 0;
            if (!in_.float32(f))
                return false;
            out = Value(f);
            return true;
        }
        // Matches the three msgpack list forms: 0x90 to 0x9f hold the count in the low four bits
        // (0x93 means three elements), while 0xdc and 0xdd are followed by a 16- or 32-bit count.
        if ((b & 0xf0) == 0x90 || b == 0xdc || b == 0xdd)
        {
            std::uint32_t n = 0;
            // Every element takes a byte at least: a count beyond the bytes left is bad, and never allocated.
            if (!in_.array(n) || depth >= limits_.max_depth || n > limits_.max_array || n > in_.remaining())
                return false;
            Value::ObjectArray& a = out.reuse_array();
            grow_for(a, n);
            // Resizing instead of clearing keeps the elements already in the list, so the loop
            // reads into them and their own storage can serve again. Each one is overwritten, so
            // no old content survives a successful read.
            a.resize(n);
            for (Value& e : a)
                if (!read(e, depth + 1))
                    return false;
            return true;
        }
        // 0xa0 to 0xbf are short strings with the length in the low five bits; 0xd9, 0xda and 0xdb
        // carry an 8-, 16- or 32-bit length.
        if ((b & 0xe0) == 0xa0 || b == 0xd9 || b == 0xda || b == 0xdb)
        {
            std::string_view text;
            if (!in_.str(text) || text.size() > limits_.max_string)
                return false;
            std::string& kept = out.reuse_string();
            grow_for(kept, text.size());
            // text comes from the reader, so it is copied into the value's own string before the
            // reading goes on.
            kept.assign(text);
            return true;
        }
        // 0xd4 to 0xd8 are ext records of fixed size (1, 2, 4, 8 or 16 bytes), 0xc7 to 0xc9 those
        // with a length field. Ours may arrive in either form.
        if ((b >= 0xd4 && b <= 0xd8) || (b >= 0xc7 && b <= 0xc9))
            return read_ext(out);
        std::int64_t v = 0;
        bool negative = false;
        if (!in_.integer(v, negative) || v > 0x7fffffff || v < -0x7fffffffll - 1)
            return false;
        out = Value(int(v));
        return true;
    }

    // Has the same cases and size rules as Reader::read_ext, but answers false instead of
    // throwing. A rule changed in one must change in the other, or the two paths would accept
    // different bytes.
    bool read_ext(Value& out)
    {
        std::int8_t type = 0;
        std::span<const std::uint8_t> body;
        // The floor of 16 leaves room for a quaternion when the array limit is small: with
        // max_array 2 the int array bound would be only 8 bytes.
        if (!in_.ext(type, body) || body.size() > std::max<std::size_t>(limits_.max_array * 4, 16))
            return false;
        // Takes a byte offset, whereas float_at takes the index of a float. Neither checks bounds;
        // the size tests in each case come first.
        auto at = [&](std::size_t i) {
            return std::uint32_t(body[i]) | std::uint32_t(body[i + 1]) << 8 | std::uint32_t(body[i + 2]) << 16 |
                   std::uint32_t(body[i + 3]) << 24;
        };
        auto float_at = [&](std::size_t i) { return std::bit_cast<float>(at(4 * i)); };
        switch (type)
        {
        case ext_vec3:
            if (body.size() != 12)
                return false;
            out = Value(Vec3{float_at(0), float_at(1), float_at(2)});
            return true;
        case ext_quat:
            if (body.size() != 16)
                return false;
            out = Value(Quat{float_at(0), float_at(1), float_at(2), float_at(3)});
            return true;
        case ext_int_array:
        {
            if (body.size() % 4 != 0 || body.size() / 4 > limits_.max_array)
                return false;
            auto& a = out.reuse_int_array();
            grow_for(a, body.size() / 4);
            a.resize(body.size() / 4);
            for (std::size_t i = 0; i < a.size(); ++i)
                a[i] = std::int32_t(at(4 * i));
            return true;
        }
        case ext_bool_array:
        {
            if (body.size() > limits_.max_array)
                return false;
            // Looks through all the bytes before asking for out's storage, so a bad bool array is
            // turned down without touching out.
            for (std::uint8_t e : body)
                if (e > 1)
                    return false;
            auto& a = out.reuse_bool_array();
            grow_for(a, body.size());
            a.resize(body.size());
            for (std::size_t i = 0; i < a.size(); ++i)
                a[i] = body[i] == 1;
            return true;
        }
        default: return false;
        }
    }

    base::MsgpackReader in_;
    const ValueLimits& limits_;
};

// Tells msgpack to point at strings and ext bodies in the input instead of copying them. This
// holds because decode_value reads the tree while the bytes are still there, and Reader copies
// what it keeps.
bool reference_in_place(msgpack::type::object_type, std::size_t, void*)
{
    return true;
}

} // namespace

void encode_value_into(const Value& value, std::vector<std::uint8_t>& out)
{
    // clear keeps the vector's capacity, so a caller that passes the same buffer again avoids a
    // new allocation once it has grown enough.
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    pack(p, out, value);
}

// Writes the same bytes as encoding one list Value with these elements, so decode_value gives back
// an object_array. An empty span gives an empty list, not an empty buffer.
void encode_values_into(std::span<const Value> values, std::vector<std::uint8_t>& out)
{
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    p.pack_array(std::uint32_t(values.size()));
    for (const Value& v : values)
        pack(p, out, v);
}

std::vector<std::uint8_t> encode_value(const Value& value)
{
    std::vector<std::uint8_t> out;
    encode_value_into(value, out);
    return out;
}

// Sizes are checked before parsing, then msgpack's own bounds stop oversized input while the tree
// is built, and Reader checks the finished tree. Failures from these stages come back as an Error,
// not an exception.
Result<Value> decode_value(std::span<const std::uint8_t> bytes, const ValueLimits& limits)
{
    if (bytes.empty())
        return Error{"content", "", "no bytes"};
    if (bytes.size() > limits.max_bytes)
        return Error{"content", "",
                     std::to_string(bytes.size()) + " bytes is over the limit of " + std::to_string(limits.max_bytes)};
    try
    {
        // One ext holds at most a whole int array (msgpack counts the ext's type byte too); the depth bound is
        // checked again while reading.
        msgpack::unpack_limit bounds(limits.max_array, 0, limits.max_string, 0,
                                     std::max<std::size_t>(limits.max_array * 4, 16) + 1, limits.max_depth);
        std::size_t offset = 0;
        msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                                        offset, reference_in_place, nullptr, bounds);
        // unpack stops after the first complete value and leaves offset there. With 10 bytes given
        // and offset at 7, the result is "3 trailing bytes".
        if (offset != bytes.size())
            return Error{"content", "", std::to_string(bytes.size() - offset) + " trailing bytes"};
        return Reader(limits).read(handle.get(), "", 0);
    }
    catch (const BadValue& e)
    {
        return Error{"content", e.path, e.message};
    }
    catch (const msgpack::str_size_overflow&)
    {
        return Error{"content", "", "a string longer than " + std::to_string(limits.max_string) + " bytes"};
    }
    catch (const msgpack::array_size_overflow&)
    {
        return Error{"content", "", "an array longer than " + std::to_string(limits.max_array)};
    }
    catch (const msgpack::depth_size_overflow&)
    {
        return Error{"content", "", "nested deeper than " + std::to_string(limits.max_depth)};
    }
    catch (const std::exception& e)
    {
        return Error{"content", "", std::string("undecodable bytes: ") + e.what()};
    }
}

Status decode_value_into(std::span<const std::uint8_t> bytes, Value& out, const ValueLimits& limits)
{
    // The empty and max_bytes tests are made here because FastReader does not make them. Input
    // that fails them goes on to decode_value, which words the error.
    if (!bytes.empty() && bytes.size() <= limits.max_bytes && FastReader(bytes, limits).read_whole(out))
        return Ok{};
    auto full = decode_value(bytes, limits);
    if (!full.ok())
        return full.error();
    // Replaces out as a whole, including anything a failed fast read left in it.
    out = std::move(full.value());
    return Ok{};
}

} // namespace platform
