// Value: the typed content of a custom room event (int, float, bool, string, vector, quaternion and arrays).
#pragma once

#include "base/math.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace base
{

class Value;

enum class ValueKind : std::uint8_t
{
    none,
    int_,
    float_,
    bool_,
    string,
    vec3,
    quat,
    object_array,
    int_array,
    bool_array,
};

/// One typed content value. Receivers check the kind and the element count before use:
/// the accessors return nullptr / nullopt for the wrong kind, never a guess.
class Value
{
public:
    using ObjectArray = std::vector<Value>;

    Value() = default;
    Value(int v) : v_(std::int32_t(v)) {}
    Value(float v) : v_(v) {}
    Value(bool v) : v_(v) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(Vec3 v) : v_(v) {}
    Value(Quat v) : v_(v) {}
    Value(ObjectArray v) : v_(std::move(v)) {}
    Value(std::vector<std::int32_t> v) : v_(std::move(v)) {}
    Value(std::vector<bool> v) : v_(std::move(v)) {}

    [[nodiscard]] ValueKind kind() const { return ValueKind(v_.index()); }
    [[nodiscard]] bool is_none() const { return v_.index() == 0; }

    [[nodiscard]] std::optional<std::int32_t> as_int() const { return get<std::int32_t>(); }
    [[nodiscard]] std::optional<float> as_float() const { return get<float>(); }
    [[nodiscard]] std::optional<bool> as_bool() const { return get<bool>(); }
    [[nodiscard]] std::optional<Vec3> as_vec3() const { return get<Vec3>(); }
    [[nodiscard]] std::optional<Quat> as_quat() const { return get<Quat>(); }
    [[nodiscard]] const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    [[nodiscard]] const ObjectArray* as_array() const { return std::get_if<ObjectArray>(&v_); }
    [[nodiscard]] const std::vector<std::int32_t>* as_int_array() const
    {
        return std::get_if<std::vector<std::int32_t>>(&v_);
    }
    [[nodiscard]] const std::vector<bool>* as_bool_array() const { return std::get_if<std::vector<bool>>(&v_); }

    /// The object array if this is one with exactly `count` elements, else nullptr.
    [[nodiscard]] const ObjectArray* as_array_of(std::size_t count) const
    {
        auto* a = as_array();
        return a && a->size() == count ? a : nullptr;
    }

    // For decoders that fill one value kept between receipts: each makes this value that kind (empty) if it is
    // another, and returns the storage with whatever it held, for the caller to overwrite, so its capacity is reused.
    ObjectArray& reuse_array() { return reuse<ObjectArray>(); }
    std::vector<std::int32_t>& reuse_int_array() { return reuse<std::vector<std::int32_t>>(); }
    std::vector<bool>& reuse_bool_array() { return reuse<std::vector<bool>>(); }
    std::string& reuse_string() { return reuse<std::string>(); }

    friend bool operator==(const Value&, const Value&) = default;

private:
    template <typename T> T& reuse()
    {
        if (auto* p = std::get_if<T>(&v_))
            return *p;
        return v_.template emplace<T>();
    }
    template <typename T> std::optional<T> get() const
    {
        if (auto* p = std::get_if<T>(&v_))
            return *p;
        return std::nullopt;
    }

    std::variant<std::monostate, std::int32_t, float, bool, std::string, Vec3, Quat, ObjectArray,
                 std::vector<std::int32_t>, std::vector<bool>>
        v_;
};

/// Readable form for logs and dumps, e.g. `[1, 2.5, "a", (0, 1, 0)]`.
std::string to_string(const Value& v);

} // namespace base
