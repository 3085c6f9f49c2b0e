// Fields: typed reads of designer values from JSON, with errors that name the file and the path.
#include "platform/registry.h"

#include "platform/assets.h"
#include "platform/world.h"
#include "platform/internal/json_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace platform
{

using nlohmann::json;

namespace
{
// Turns untyped JSON into typed values and keeps the first error with its file and path. J gives
// back the json behind the header's void pointers. A read goes through find, which notes the key
// as used, then checks the type and writes `out`, or ends in fail. Once a loader has run,
// check_all_read compares the object's keys with those noted. A nested object gets a Fields of its
// own, whose error the parent takes over through adopt_error.
const json& J(const void* p)
{
    return *static_cast<const json*>(p);
}

bool read_float(const json& j, float& out)
{
    return detail::json_float(j, out);
}

// The length must be exactly n, which lets callers tell [x, y, z] from a list of four. A bad
// element leaves the earlier ones written, so callers pass a local array and copy it on success.
bool read_floats(const json& j, float* out, std::size_t n)
{
    if (!j.is_array() || j.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!read_float(j[i], out[i]))
            return false;
    return true;
}

// Takes #rrggbb or #rrggbbaa and writes `out` only when every digit is good. "#ff8000" gives 255,
// 128 and 0, so r = 1, g is about 0.502 and b = 0, with alpha 1.
bool parse_hex_colour(const std::string& s, Color& out)
{
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
        return false;
    auto byte = [&](std::size_t at, float& c) {
        unsigned v = 0;
        for (std::size_t i = at; i < at + 2; ++i)
        {
            char ch = s[i];
            v <<= 4;
            if (ch >= '0' && ch <= '9')
                v |= unsigned(ch - '0');
            else if (ch >= 'a' && ch <= 'f')
                v |= unsigned(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F')
                v |= unsigned(ch - 'A' + 10);
            else
                return false;
        }
        c = float(v) / 255.0f;
        return true;
    };
    Color c;
    if (!byte(1, c.r) || !byte(3, c.g) || !byte(5, c.b))
        return false;
    c.a = 1;
    if (s.size() == 9 && !byte(7, c.a))
        return false;
    out = c;
    return true;
}
} // namespace

Fields::Fields(const void* json_object, std::string file, std::string path, World* world)
    : json_(json_object), file_(std::move(file)), path_(std::move(path)), world_(world)
{
    // The error is only recorded; later reads find no keys, so a loader that runs on changes
    // nothing through them.
    if (!J(json_).is_object())
        error_ = Error{file_, path_, "expected an object"};
}

const void* Fields::element_at(const void* j, std::size_t i)
{
    return &J(j)[i];
}

// Does not count as a read: a key only asked for here is still reported by check_all_read.
bool Fields::has(std::string_view key) const
{
    const json& j = J(json_);
    return j.is_object() && j.contains(key);
}

const void* Fields::find(std::string_view key)
{
    const json& j = J(json_);
    if (!j.is_object())
        return nullptr;
    auto it = j.find(key);
    if (it == j.end())
        return nullptr;
    read_keys_.emplace_back(key);
    return &*it;
}

void Fields::type_error(std::string_view key, const char* expected)
{
    fail(key, std::string("expected ") + expected);
}

void Fields::fail(std::string_view key, std::string message)
{
    if (error_)
        return;
    std::string p = path_;
    // An empty key names the object itself. Path "door" with key "speed" gives "door.speed", and
    // an empty path gives just "speed".
    if (!key.empty())
        p += (p.empty() ? "" : ".") + std::string(key);
    error_ = Error{file_, p, std::move(message)};
}

// Returns 0 both for an empty array and for a wrong type, so the caller must check ok() before it
// uses the count.
std::size_t Fields::array_size(std::string_view key, const void* j)
{
    if (!J(j).is_array())
    {
        type_error(key, "an array");
        return 0;
    }
    return J(j).size();
}

Fields Fields::nested(const void* j, const std::string& sub_path)
{
    return Fields(j, file_, path_.empty() ? sub_path : path_ + "." + sub_path, world_);
}

void Fields::adopt_error(const Fields& sub)
{
    if (!error_ && sub.error_)
        error_ = sub.error_;
}

void Fields::check_all_read()
{
    const json& j = J(json_);
    if (error_ || !j.is_object())
        return;
    for (auto it = j.begin(); it != j.end(); ++it)
    {
        // These two pass without a read, in nested objects too.
        if (it.key() == "type" || it.key() == "enabled")
            continue;
        if (std::find(read_keys_.begin(), read_keys_.end(), it.key()) == read_keys_.end())
        {
            fail(it.key(), "unknown field");
            return;
        }
    }
}

void Fields::read(std::string_view key, int& out)
{
    if (const void* p = find(key))
    {
        const json& j = J(p);
        // Two checks give two messages: 2.5 is not an integer, while 5000000000 is one that does
        // not fit a 32-bit int.
        if (!j.is_number_integer())
            return type_error(key, "an integer");
        if (!detail::json_int(j, out))
            return fail(key, "integer out of range");
    }
}

void Fields::read(std::string_view key, float& out)
{
    if (const void* p = find(key))
        if (!read_float(J(p), out))
            type_error(key, "a number");
}

void Fields::read(std::string_view key, bool& out)
{
    if (const void* p = find(key))
    {
        if (J(p).is_boolean())
            out = J(p).get<bool>();
        else
            type_error(key, "true or false");
    }
}

void Fields::read(std::string_view key, std::string& out)
{
    if (const void* p = find(key))
    {
        if (J(p).is_string())
            out = J(p).get<std::string>();
        else
            type_error(key, "a text");
    }
}

void Fields::read(std::string_view key, std::optional<std::string>& out)
{
    if (const void* p = find(key))
    {
        // null clears a default already in `out`, which an absent key would leave in place.
        if (J(p).is_null())
            out.reset();
        else if (J(p).is_string())
            out = J(p).get<std::string>();
        else
            type_error(key, "a text or null");
    }
}

void Fields::read(std::string_view key, Vec3& out)
{
    if (const void* p = find(key))
    {
        float v[3];
        if (read_floats(J(p), v, 3))
            out = {v[0], v[1], v[2]};
        else
            type_error(key, "[x, y, z]");
    }
}

void Fields::read(std::string_view key, Vec2& out)
{
    if (const void* p = find(key))
    {
        float v[2];
        if (read_floats(J(p), v, 2))
            out = {v[0], v[1]};
        else
            type_error(key, "[x, y]");
    }
}

void Fields::read(std::string_view key, Quat& out)
{
    if (const void* p = find(key))
    {
        float v[4];
        // The length decides the meaning: three numbers are Euler angles, four are a quaternion,
        // which is brought to unit length.
        if (read_floats(J(p), v, 3))
            out = Quat::euler(v[0], v[1], v[2]);
        else if (read_floats(J(p), v, 4))
            out = normalized(Quat{v[0], v[1], v[2], v[3]});
        else
            type_error(key, "[x, y, z] degrees or [x, y, z, w]");
    }
}

void Fields::read(std::string_view key, Color& out)
{
    if (const void* p = find(key))
    {
        float v[4] = {1, 1, 1, 1};
        if (J(p).is_string() && parse_hex_colour(J(p).get<std::string>(), out))
            return;
        // With three numbers v[3] keeps its 1, an opaque alpha. A string that failed the hex parse
        // ends in the error below, as it is no array.
        if (read_floats(J(p), v, 3) || read_floats(J(p), v, 4))
            out = {v[0], v[1], v[2], v[3]};
        else
            type_error(key, "[r, g, b], [r, g, b, a] or \"#rrggbb\"");
    }
}

void Fields::read(std::string_view key, std::vector<int>& out)
{
    if (const void* p = find(key))
    {
        const json& j = J(p);
        int unused = 0;
        // All elements are checked before `out` is cleared, so a bad one leaves the old list whole
        // and the loop below needs no check.
        if (!j.is_array() || !std::all_of(j.begin(), j.end(), [&](const json& e) { return detail::json_int(e, unused); }))
            return type_error(key, "an array of integers");
        out.clear();
        for (const json& e : j)
            out.push_back(e.get<int>());
    }
}

void Fields::read(std::string_view key, std::vector<float>& out)
{
    if (const void* p = find(key))
    {
        const json& j = J(p);
        float unused = 0;
        if (!j.is_array() || !std::all_of(j.begin(), j.end(), [&](const json& e) { return read_float(e, unused); }))
            return type_error(key, "an array of numbers");
        out.clear();
        for (const json& e : j)
            out.push_back(float(e.get<double>()));
    }
}

void Fields::read(std::string_view key, std::vector<std::string>& out)
{
    if (const void* p = find(key))
    {
        const json& j = J(p);
        if (!j.is_array() || !std::all_of(j.begin(), j.end(), [](const json& e) { return e.is_string(); }))
            return type_error(key, "an array of texts");
        out.clear();
        for (const json& e : j)
            out.push_back(e.get<std::string>());
    }
}

void Fields::read(std::string_view key, TemplateRef& out)
{
    if (const void* p = find(key))
    {
        if (!J(p).is_string())
            return type_error(key, "a template name");
        if (!world_)
            return fail(key, "templates cannot be resolved here");
        auto t = world_->assets().load_template(J(p).get<std::string>());
        // The template's own error text becomes the message, so the report gives both this field
        // and what went wrong in the template.
        if (!t.ok())
            return fail(key, t.error().text());
        out = t.value();
    }
}

namespace
{
std::optional<Value> to_value(const json& j)
{
    if (j.is_boolean())
        return Value(j.get<bool>());
    int i = 0;
    float f = 0;
    // Must come before is_number, which is also true for integers: 3 becomes an int and 3.0 a
    // float. An integer beyond int is refused, not turned into a float.
    if (j.is_number_integer())
        return detail::json_int(j, i) ? std::optional<Value>(Value(i)) : std::nullopt;
    if (j.is_number())
        return read_float(j, f) ? std::optional<Value>(Value(f)) : std::nullopt;
    if (j.is_string())
        return Value(j.get<std::string>());
    if (j.is_null())
        return Value();
    if (j.is_array())
    {
        Value::ObjectArray a;
        for (const json& e : j)
        {
            // Arrays may nest; one element that cannot be converted, such as an object, refuses
            // the whole array.
            auto v = to_value(e);
            if (!v)
                return std::nullopt;
            a.push_back(std::move(*v));
        }
        return Value(std::move(a));
    }
    return std::nullopt;
}
} // namespace

void Fields::read(std::string_view key, Value& out)
{
    if (const void* p = find(key))
    {
        auto v = to_value(J(p));
        if (!v)
            return type_error(key, "a number, text, true/false or an array of them");
        out = std::move(*v);
    }
}

void Fields::read_object(std::string_view key, const std::function<void(Fields&)>& load)
{
    if (const void* p = find(key))
    {
        Fields f = nested(p, std::string(key));
        // If the value is no object, load is skipped and check_all_read returns at once, so the
        // parent adopts the "expected an object" error.
        if (f.ok())
            load(f);
        f.check_all_read();
        adopt_error(f);
    }
}

} // namespace platform
