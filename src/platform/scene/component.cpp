// Component: enabled state, per-frame list membership, timed tasks and message handlers.
#include "platform/scene.h"

#include "platform/registry.h"
#include "platform/internal/world_access.h"
#include "platform/world.h"
#include "task_scheduler.h"

namespace platform
{

// Takes a component's memory from slab to free list and its state from attached to live.
// attach_component runs the path in order: the object takes ownership, the World registers the
// component, on_create runs, then refresh_live. refresh_live works out live_ and calls on_enable
// or on_disable, while set_live under it queues the first start. Tasks are kept under the
// component's handle.
Component::~Component() = default;

ComponentArena::~ComponentArena() = default;

void* ComponentArena::allocate(std::size_t size)
{
    // k is the size in granules, rounded up: were the granule 16, 40 bytes would give k = 3 and a
    // 48-byte block. Larger classes skip the slabs.
    std::size_t k = (size + granule - 1) / granule;
    if (k >= classes)
        return ::operator new(size, std::align_val_t(granule));
    if (FreeNode* n = free_[k])
    {
        free_[k] = n->next;
        return n;
    }
    std::size_t bytes = k * granule;
    // A class with no slab yet has null cursors, which must not take part in pointer arithmetic.
    if (!cursor_[k] || bytes > std::size_t(end_[k] - cursor_[k]))
    {
        // Aligned to a cache line, so that a 64-byte component fills exactly one.
        slabs_.push_back(std::make_unique<std::byte[]>(slab_bytes + slab_align));
        auto base = reinterpret_cast<std::uintptr_t>(slabs_.back().get());
        // The slab has slab_align spare bytes for this shift. With an alignment of 64, a base 16
        // past a boundary moves up 48, and the outer remainder makes it 0 for an aligned base.
        cursor_[k] = slabs_.back().get() + ((slab_align - base % slab_align) % slab_align);
        end_[k] = cursor_[k] + slab_bytes;
    }
    void* p = cursor_[k];
    cursor_[k] += bytes;
    return p;
}

// `size` must be the one given to allocate, since it alone picks the free list or the heap.
void ComponentArena::release(void* p, std::size_t size) noexcept
{
    std::size_t k = (size + granule - 1) / granule;
    if (k >= classes)
    {
        ::operator delete(p, std::align_val_t(granule));
        return;
    }
    auto* n = static_cast<FreeNode*>(p);
    n->next = free_[k];
    free_[k] = n;
}

void ComponentDeleter::operator()(Component* c) const noexcept
{
    c->~Component();
    arena->release(c, size);
}

std::string_view Component::type_name() const
{
    const ComponentType* t = world_ ? world_->registry().find(std::type_index(typeid(*this))) : nullptr;
    return t ? std::string_view(t->name) : std::string_view("component");
}

void Component::set_enabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    refresh_live(object_ && object_->created_);
}

void Component::set_live(bool live)
{
    live_ = live;
    runnable_ = live_ && started_;
    // start_queued_ keeps a component from entering the list twice when it is switched off and on
    // before it starts.
    if (live_ && !started_ && !start_queued_ && world_)
    {
        start_queued_ = true;
        world_->start_list_.push_back(this);
    }
}

void Component::refresh_live(bool notify)
{
    bool now = enabled_ && !destroying_ && object_ && object_->active_in_hierarchy_;
    if (now == live_)
        return;
    // live_ changes before the callback, so an on_enable that disables its own component comes
    // back here, finds a change and gets its on_disable.
    set_live(now);
    if (!notify)
        return;
    if (now)
        on_enable();
    else
        on_disable();
}

void Component::start_task(Task task)
{
    if (destroying_)
        return;
    world().tasks().start(handle_, std::move(task));
}

void Component::stop_all_tasks()
{
    world().tasks().stop_all(handle_);
}

std::size_t Component::task_count() const
{
    return world().tasks().count(handle_);
}

void Component::listen(std::string name, std::function<void(const std::any&)> handler)
{
    if (!listeners_)
        listeners_ = std::make_unique<Listeners>();
    listeners_->emplace_back(std::move(name), std::move(handler));
}

namespace detail
{

const HandleTable* table_of(const SceneObject& o)
{
    return &WorldAccess::handles(o.world());
}

Handle handle_of(const SceneObject& o)
{
    return o.handle();
}

const HandleTable* table_of(const Component& c)
{
    return &WorldAccess::handles(c.world());
}

Handle handle_of(const Component& c)
{
    return c.handle();
}

void set_per_frame_flags(Component& c, bool has_frame, bool has_physics_step)
{
    c.has_frame_ = has_frame;
    c.has_physics_step_ = has_physics_step;
}

void attach_component(SceneObject& object, ComponentPtr c, bool has_frame, bool has_physics_step)
{
    World& w = object.world();
    Component& ref = *c;
    set_per_frame_flags(ref, has_frame, has_physics_step);
    object.adopt_component(std::move(c));
    // Code adds components to live objects only; templates build theirs through the scene builder.
    WorldAccess::register_component(w, ref, has_frame, has_physics_step);
    ref.on_create();
    ref.refresh_live(true);
}

} // namespace detail

} // namespace platform
