// Readable text of a typed content value, for logs and dumps.
#include "base/value.h"

#include "base/log.h"

namespace base
{

// The cases dereference unchecked because kind() reads the same variant index that the accessors
// test.
std::string to_string(const Value& v)
{
    switch (v.kind())
    {
    case ValueKind::none: return "none";
    case ValueKind::int_: return std::to_string(*v.as_int());
    // %g keeps six significant digits: 0.1f prints as 0.1, but the text need not read back as the
    // same float.
    case ValueKind::float_: return format("%g", double(*v.as_float()));
    case ValueKind::bool_: return *v.as_bool() ? "true" : "false";
    // Quotes inside the string are not escaped.
    case ValueKind::string: return "\"" + *v.as_string() + "\"";
    case ValueKind::vec3:
    {
        Vec3 p = *v.as_vec3();
        return format("(%g, %g, %g)", double(p.x), double(p.y), double(p.z));
    }
    case ValueKind::quat:
    {
        Quat q = *v.as_quat();
        return format("(%g, %g, %g, %g)", double(q.x), double(q.y), double(q.z), double(q.w));
    }
    case ValueKind::object_array:
    {
        std::string s = "[";
        // A size above 1 means an element already follows the bracket, so a comma is due. Nested
        // arrays recurse; an empty one gives [].
        for (const Value& e : *v.as_array())
            s += (s.size() > 1 ? ", " : "") + to_string(e);
        return s + "]";
    }
    case ValueKind::int_array:
    {
        // The i marks the kind, so 1 and 2 print as i[1, 2]; the two-character opening is why the
        // comma test uses 2.
        std::string s = "i[";
        for (auto e : *v.as_int_array())
            s += (s.size() > 2 ? ", " : "") + std::to_string(e);
        return s + "]";
    }
    case ValueKind::bool_array:
    {
        std::string s = "b[";
        for (bool e : *v.as_bool_array())
            s += std::string(s.size() > 2 ? ", " : "") + (e ? "true" : "false");
        return s + "]";
    }
    }
    // Reached when the variant holds no value after an exception during assignment.
    return "?";
}

} // namespace base
