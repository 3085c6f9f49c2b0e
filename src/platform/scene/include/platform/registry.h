// The component registry: names of component types with their factories, designer-field loaders and the
// actions that buttons and text inputs may call by name.
#pragma once

#include "platform/fwd.h"
#include "platform/base.h"
#include "base/math.h"
#include "base/result.h"
#include "platform/scene.h"
#include "base/value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform
{

/// A template as a designer field: resolved when the field loads, shared by every holder.
using TemplateRef = std::shared_ptr<const Template>;

/// Read-only view of one JSON object of designer values. Errors name the file and the path inside it.
/// Every key of the object must be read by the loader; a key nobody reads is reported as unknown.
class Fields
{
public:
    Fields(const void* json_object, std::string file, std::string path, World* world);

    [[nodiscard]] bool has(std::string_view key) const;
    // Each read leaves `out` unchanged when the key is absent, and records an error when its type is wrong.
    void read(std::string_view key, int& out);
    void read(std::string_view key, float& out);
    void read(std::string_view key, bool& out);
    void read(std::string_view key, std::string& out);
    /// An absent text stays nullopt; JSON null is read as absent too.
    void read(std::string_view key, std::optional<std::string>& out);
    /// [x, y, z].
    void read(std::string_view key, Vec3& out);
    void read(std::string_view key, Vec2& out);
    /// [x, y, z] Euler degrees or [x, y, z, w].
    void read(std::string_view key, Quat& out);
    /// [r, g, b] or [r, g, b, a], components in 0..1, or "#rrggbb"/"#rrggbbaa".
    void read(std::string_view key, Color& out);
    void read(std::string_view key, std::vector<int>& out);
    void read(std::string_view key, std::vector<float>& out);
    void read(std::string_view key, std::vector<std::string>& out);
    /// A template by name ("room_info"), loaded from templates/<name>.json.
    void read(std::string_view key, TemplateRef& out);
    /// A JSON value converted to a typed Value (numbers with a dot are floats).
    void read(std::string_view key, Value& out);
    /// A list of records, each a JSON object read by `load` into a fresh shared record.
    template <typename T>
    void read_records(std::string_view key, std::vector<std::shared_ptr<T>>& out,
                      const std::function<void(T&, Fields&)>& load);
    /// One nested object read by `load`; absent leaves it untouched.
    void read_object(std::string_view key, const std::function<void(Fields&)>& load);

    /// Records an error at this object's path (designer value out of range, say).
    void fail(std::string_view key, std::string message);
    [[nodiscard]] bool ok() const { return !error_; }
    [[nodiscard]] const std::optional<Error>& error() const { return error_; }
    /// Reports the first key that no read consumed; called by the loader after the component's loader ran.
    void check_all_read();
    [[nodiscard]] World* world() const { return world_; }

private:
    const void* find(std::string_view key);
    static const void* element_at(const void* j, std::size_t i);
    void type_error(std::string_view key, const char* expected);
    std::size_t array_size(std::string_view key, const void* j);
    Fields nested(const void* j, const std::string& sub_path);
    void adopt_error(const Fields& sub);

    const void* json_;
    std::string file_;
    std::string path_;
    World* world_;
    std::vector<std::string> read_keys_;
    std::optional<Error> error_;
};

template <typename T>
void Fields::read_records(std::string_view key, std::vector<std::shared_ptr<T>>& out,
                          const std::function<void(T&, Fields&)>& load)
{
    const void* j = find(key);
    if (!j)
        return;
    std::size_t n = array_size(key, j);
    if (!ok())
        return;
    out.clear();
    for (std::size_t i = 0; i < n; ++i)
    {
        const void* element = nullptr;
        std::string sub = std::string(key) + "[" + std::to_string(i) + "]";
        element = element_at(j, i);
        Fields f = nested(element, sub);
        auto record = std::make_shared<T>();
        load(*record, f);
        f.check_all_read();
        adopt_error(f);
        if (!ok())
            return;
        out.push_back(std::move(record));
    }
}

/// What a button or text input may call: a named operation of a component type, with an optional argument.
using Action = std::function<void(Component&, const Value& arg)>;

struct ComponentType
{
    std::string name;
    std::type_index type = typeid(void);
    std::function<ComponentPtr(ComponentArena&)> create;
    std::function<void(Component&, Fields&)> load;
    std::map<std::string, Action, std::less<>> actions;
    bool has_frame = false;
    bool has_physics_step = false;
    /// Registered with reusable(): the World's object pool may hand a used one out again.
    bool reusable = false;
};

template <typename T> class ComponentTypeBuilder
{
public:
    explicit ComponentTypeBuilder(ComponentType& t) : t_(t) {}
    /// The designer-field loader of this type.
    ComponentTypeBuilder& fields(std::function<void(T&, Fields&)> load)
    {
        t_.load = [load = std::move(load)](Component& c, Fields& f) { load(static_cast<T&>(c), f); };
        return *this;
    }
    /// The type's on_reuse puts a used component back as a fresh one: templates made of such types may be pooled.
    ComponentTypeBuilder& reusable()
    {
        static_assert(detail::overrides_reuse<T>(), "a reusable type writes its own on_reuse");
        t_.reusable = true;
        return *this;
    }
    /// An operation with no argument, callable by name from scene data.
    ComponentTypeBuilder& action(std::string name, void (T::*op)())
    {
        t_.actions[std::move(name)] = [op](Component& c, const Value&) { (static_cast<T&>(c).*op)(); };
        return *this;
    }
    /// An operation with a typed argument taken from the binding (or from the text input's text).
    ComponentTypeBuilder& action(std::string name, std::function<void(T&, const Value&)> op)
    {
        t_.actions[std::move(name)] = [op = std::move(op)](Component& c, const Value& v) {
            op(static_cast<T&>(c), v);
        };
        return *this;
    }

private:
    ComponentType& t_;
};

class Registry
{
public:
    /// Registers T under `name`; a second registration of the same name is a programming error.
    template <typename T> ComponentTypeBuilder<T> add(std::string name)
    {
        static_assert(std::is_base_of_v<Component, T>);
        auto t = std::make_unique<ComponentType>();
        t->name = name;
        t->type = typeid(T);
        t->create = [](ComponentArena& arena) { return make_component<T>(arena); };
        t->load = [](Component&, Fields&) {};
        t->has_frame = detail::overrides_frame<T>();
        t->has_physics_step = detail::overrides_physics_step<T>();
        ComponentType& ref = *t;
        insert(std::move(t));
        return ComponentTypeBuilder<T>(ref);
    }
    [[nodiscard]] const ComponentType* find(std::string_view name) const;
    [[nodiscard]] const ComponentType* find(std::type_index type) const;
    [[nodiscard]] std::vector<std::string> names() const;

private:
    void insert(std::unique_ptr<ComponentType> t);
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> by_name_;
    std::map<std::type_index, const ComponentType*> by_type_;
};


} // namespace platform
