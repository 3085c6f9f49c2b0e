// The scene graph: SceneObject (name, tag, layer, active flag, transform, children) and Component, the base
// of every game component, with its lifecycle hooks.
//
// Hook order, which tests pin:
// - instantiation: every object and component of the new tree is built and its designer fields loaded, then
//   on_create runs top-down (parent before children, components in their order), then on_enable top-down for
//   those active in the hierarchy;
// - on_start runs once per component, before its first on_physics_step or on_frame;
// - a frame: input, net delivery, fixed steps (on_physics_step, then physics, then on_trigger_enter), on_frame,
//   timed tasks, end-of-frame destruction and scene switch, drawing;
// - destruction (at the end of the frame): on_disable if it was enabled, then on_destroy, children before their
//   parent, components in reverse order.
//
// Lifetimes: a pointer or reference from a lookup (parent, child, find_child, get_component...) is valid until the
// end of the current frame, when destruction takes effect; never keep one across a co_await or into a later frame.
// Keep a Ref<T> instead: it reads as none once its target is gone.
#pragma once

#include "platform/fwd.h"
#include "platform/base.h"
#include "base/math.h"
#include "platform/ref.h"
#include "platform/task.h"

#include <any>
#include <cstddef>
#include <new>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace platform
{

struct ComponentType;
class Component;
class DumpWriter;

/// Storage for one World's components: slabs per size class, so that components made one after another sit one
/// after another in memory and the frame walk reads them in order.
class ComponentArena
{
public:
    ComponentArena() = default;
    ~ComponentArena();
    ComponentArena(const ComponentArena&) = delete;
    ComponentArena& operator=(const ComponentArena&) = delete;
    [[nodiscard]] void* allocate(std::size_t size);
    void release(void* p, std::size_t size) noexcept;

private:
    static constexpr std::size_t granule = 16;
    static constexpr std::size_t classes = 32;
    static constexpr std::size_t slab_bytes = 64 * 1024;
    static constexpr std::size_t slab_align = 64;
    struct FreeNode
    {
        FreeNode* next;
    };
    FreeNode* free_[classes] = {};
    std::byte* cursor_[classes] = {};
    std::byte* end_[classes] = {};
    std::vector<std::unique_ptr<std::byte[]>> slabs_;
};

/// Deletes a component made in an arena (or on the heap when it is too large for one).
struct ComponentDeleter
{
    ComponentArena* arena = nullptr;
    std::size_t size = 0;
    void operator()(Component* c) const noexcept;
};
using ComponentPtr = std::unique_ptr<Component, ComponentDeleter>;

/// Makes a T in the arena.
template <typename T, typename... Args> ComponentPtr make_component(ComponentArena& arena, Args&&... args)
{
    static_assert(alignof(T) <= 16, "components are aligned to 16 bytes");
    void* mem = arena.allocate(sizeof(T));
    T* t = new (mem) T(std::forward<Args>(args)...);
    return ComponentPtr(t, ComponentDeleter{&arena, sizeof(T)});
}

namespace detail
{
/// Registers a freshly made component with its object and World (defined in component.cpp).
void attach_component(SceneObject& object, ComponentPtr c, bool has_frame, bool has_physics_step);
void set_per_frame_flags(Component& c, bool has_frame, bool has_physics_step);
} // namespace detail

/// A node of the scene: owns its components and its children.
class SceneObject
{
public:
    SceneObject(World& world, std::string name);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    [[nodiscard]] World& world() const { return *world_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    [[nodiscard]] const std::string& tag() const { return tag_; }
    void set_tag(std::string tag) { tag_ = std::move(tag); }
    [[nodiscard]] bool compare_tag(std::string_view tag) const { return tag_ == tag; }
    /// Physics layer index (0 is "Default").
    [[nodiscard]] int layer() const { return layer_; }
    void set_layer(int layer) { layer_ = layer; }

    [[nodiscard]] bool active_self() const { return active_self_; }
    [[nodiscard]] bool active_in_hierarchy() const { return active_in_hierarchy_; }
    /// Switches the object on or off; components below get on_enable/on_disable as their hierarchy state changes.
    void set_active(bool active);

    // --- hierarchy ---
    [[nodiscard]] SceneObject* parent() const { return parent_; }
    [[nodiscard]] std::size_t child_count() const { return children_.size(); }
    [[nodiscard]] SceneObject* child(std::size_t index) const
    {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    /// The descendant at a relative path such as "scroll/cards", or nullptr. Inactive objects are found too.
    [[nodiscard]] SceneObject* find_child(std::string_view path) const;
    /// Moves this object under `new_parent` (nullptr: to the scene root), keeping its world pose.
    void set_parent(SceneObject* new_parent, bool keep_world_pose = true);
    [[nodiscard]] SceneObject& root();
    /// Names from the root, joined with "/".
    [[nodiscard]] std::string path() const;

    // --- transform ---
    [[nodiscard]] Vec3 local_position() const { return local_position_; }
    [[nodiscard]] Quat local_rotation() const { return local_rotation_; }
    [[nodiscard]] Vec3 local_scale() const { return local_scale_; }
    void set_local_position(Vec3 p) { local_position_ = p; }
    void set_local_rotation(Quat r) { local_rotation_ = normalized(r); }
    void set_local_scale(Vec3 s) { local_scale_ = s; }
    [[nodiscard]] Vec3 position() const;
    [[nodiscard]] Quat rotation() const;
    void set_position(Vec3 world_position);
    void set_rotation(Quat world_rotation);
    [[nodiscard]] Vec3 forward() const { return rotate(rotation(), Vec3::forward()); }
    [[nodiscard]] Vec3 right() const { return rotate(rotation(), Vec3::right()); }
    [[nodiscard]] Vec3 up() const { return rotate(rotation(), Vec3::up()); }
    [[nodiscard]] Mat4 world_matrix() const;
    /// Rotates the object so that its forward looks at `target`.
    void look_at(Vec3 target, Vec3 up = Vec3::up());

    // --- components ---
    /// Adds a component of type T and runs its on_create (and on_enable if the object is active).
    template <typename T, typename... Args> T& add_component(Args&&... args);
    /// The first component of type T (or a subclass) on this object, or nullptr.
    template <typename T> [[nodiscard]] T* get_component() const;
    /// All components of type T on this object, in their order.
    template <typename T> void get_components(std::vector<T*>& out) const;
    /// The first T on this object or its descendants, depth first; inactive objects only when asked.
    template <typename T> [[nodiscard]] T* get_component_in_children(bool include_inactive = false) const;
    /// Every T on this object and its descendants, depth first in hierarchy order.
    template <typename T> void get_components_in_children(std::vector<T*>& out, bool include_inactive = false) const;
    /// The first T on this object or its ancestors.
    template <typename T> [[nodiscard]] T* get_component_in_parent() const;
    [[nodiscard]] std::span<const ComponentPtr> components() const { return components_; }

    [[nodiscard]] Handle handle() const { return handle_; }

private:
    friend class World;
    friend class SceneBuilder;
    friend class Component;
    friend class ObjectPool;
    [[nodiscard]] ComponentArena& component_arena() const;
    friend void detail::attach_component(SceneObject&, ComponentPtr, bool, bool);

    void adopt_component(ComponentPtr c);
    void refresh_active(bool parent_active, bool notify);
    void collect_in_children(const std::type_info& type, bool (*match)(const Component&), bool include_inactive,
                             std::vector<Component*>& out, bool first_only) const;

    World* world_;
    std::string name_;
    std::string tag_;
    int layer_ = 0;
    bool active_self_ = true;
    bool active_in_hierarchy_ = false;
    bool created_ = false;
    bool destroying_ = false;
    bool kept_ = false;
    /// The template of an object made by the World's pool, which takes it back when it is destroyed; else null.
    const Template* pooled_from_ = nullptr;
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<ComponentPtr> components_;
    Vec3 local_position_;
    Quat local_rotation_;
    Vec3 local_scale_ = Vec3::one();
    Handle handle_;
};

/// The base of every component. Hooks are virtual; a type that does not override on_frame or on_physics_step
/// costs nothing per frame (the World keeps dense lists of those that do).
class Component
{
public:
    Component() = default;
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    [[nodiscard]] SceneObject& object() const { return *object_; }
    [[nodiscard]] World& world() const { return *world_; }
    /// The registered name of this component's type ("main_menu", "button"), for dumps and logs.
    [[nodiscard]] std::string_view type_name() const;

    [[nodiscard]] bool enabled() const { return enabled_; }
    void set_enabled(bool enabled);
    /// Enabled and on an object active in the hierarchy; only such components get per-frame hooks.
    [[nodiscard]] bool is_active_and_enabled() const { return live_; }

    // --- hooks ---
    virtual void on_create() {}
    virtual void on_enable() {}
    virtual void on_disable() {}
    virtual void on_start() {}
    virtual void on_frame() {}
    virtual void on_physics_step() {}
    virtual void on_trigger_enter(Collider& /*other*/) {}
    virtual void on_destroy() {}
    /// The World's object pool hands this component's object out again in place of a new instance: the object is
    /// still switched off, back at the template's names, flags and poses, the component's enabled flag is the
    /// template's and its tasks are gone. Put back whatever on_create and the frames since changed, and do what
    /// on_create does for a fresh copy, so that it acts as one; on_enable and on_start follow as for a new instance.
    /// Only types registered reusable (whose reset is written) are ever pooled.
    virtual void on_reuse() {}
    /// Writes this component's state into a world dump (tests and tools read it); nothing by default.
    virtual void dump_state(DumpWriter& /*out*/) const {}

    // --- timed tasks ---
    /// Runs `task` at once up to its first wait; it belongs to this component and dies with it.
    void start_task(Task task);
    /// Stops every task of this component; none of them resumes again (the running one stops at its next wait).
    void stop_all_tasks();
    /// How many tasks of this component are waiting to resume.
    [[nodiscard]] std::size_t task_count() const;

    // --- messages ---
    /// Registers a handler for send_message(object, name, arg). The argument's type is the sender's choice.
    void listen(std::string name, std::function<void(const std::any&)> handler);

    [[nodiscard]] Handle handle() const { return handle_; }

private:
    friend class SceneObject;
    friend class World;
    friend class SceneBuilder;
    friend class ObjectPool;
    friend void detail::attach_component(SceneObject&, ComponentPtr, bool, bool);
    friend void detail::set_per_frame_flags(Component&, bool, bool);

    void refresh_live(bool notify);
    /// A component that goes live before it ever started joins its World's start list.
    void set_live(bool live);
    void set_started()
    {
        started_ = true;
        runnable_ = live_;
    }

    // The hot fields of the frame walk come first, so one cache line serves the check and the call.
    World* world_ = nullptr;
    /// live_ and started_ together: the one flag the frame walk tests.
    bool runnable_ = false;
    bool live_ = false;
    bool started_ = false;
    bool start_queued_ = false;
    bool enabled_ = true;
    bool destroying_ = false;
    bool has_frame_ = false;
    bool has_physics_step_ = false;
    std::uint32_t frame_slot_ = 0;
    std::uint32_t physics_slot_ = 0;
    std::uint32_t type_slot_ = 0;
    SceneObject* object_ = nullptr;
    Handle handle_;
    using Listeners = std::vector<std::pair<std::string, std::function<void(const std::any&)>>>;
    std::unique_ptr<Listeners> listeners_;
};

namespace detail
{
/// `c` as a T, or nullptr. A final type has no subclass, so its exact type decides, which costs far less than a
/// dynamic_cast through every base of a component that is something else.
template <typename T> T* as(Component* c)
{
    if constexpr (std::is_final_v<T>)
        return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
    else
        return dynamic_cast<T*>(c);
}
template <typename T> bool is_a(const Component& c)
{
    if constexpr (std::is_base_of_v<T, Component>)
        return true;
    else
        return as<const T>(const_cast<Component*>(&c)) != nullptr;
}
template <typename T> constexpr bool overrides_frame()
{
    return !std::is_same_v<decltype(&T::on_frame), decltype(&Component::on_frame)>;
}
template <typename T> constexpr bool overrides_physics_step()
{
    return !std::is_same_v<decltype(&T::on_physics_step), decltype(&Component::on_physics_step)>;
}
template <typename T> constexpr bool overrides_reuse()
{
    return !std::is_same_v<decltype(&T::on_reuse), decltype(&Component::on_reuse)>;
}
} // namespace detail

template <typename T, typename... Args> T& SceneObject::add_component(Args&&... args)
{
    static_assert(std::is_base_of_v<Component, T>);
    ComponentPtr c = make_component<T>(component_arena(), std::forward<Args>(args)...);
    T& ref = static_cast<T&>(*c);
    detail::attach_component(*this, std::move(c), detail::overrides_frame<T>(), detail::overrides_physics_step<T>());
    return ref;
}

template <typename T> T* SceneObject::get_component() const
{
    for (const auto& c : components_)
        if (!c->destroying_)
            if (auto* t = detail::as<T>(c.get()))
                return t;
    return nullptr;
}

template <typename T> void SceneObject::get_components(std::vector<T*>& out) const
{
    for (const auto& c : components_)
        if (!c->destroying_)
            if (auto* t = detail::as<T>(c.get()))
                out.push_back(t);
}

template <typename T> T* SceneObject::get_component_in_children(bool include_inactive) const
{
    std::vector<Component*> found;
    collect_in_children(typeid(T), &detail::is_a<T>, include_inactive, found, true);
    return found.empty() ? nullptr : static_cast<T*>(dynamic_cast<T*>(found.front()));
}

template <typename T> void SceneObject::get_components_in_children(std::vector<T*>& out, bool include_inactive) const
{
    std::vector<Component*> found;
    collect_in_children(typeid(T), &detail::is_a<T>, include_inactive, found, false);
    for (Component* c : found)
        out.push_back(dynamic_cast<T*>(c));
}

template <typename T> T* SceneObject::get_component_in_parent() const
{
    for (const SceneObject* o = this; o; o = o->parent_)
        if (T* t = o->get_component<T>())
            return t;
    return nullptr;
}

} // namespace platform
