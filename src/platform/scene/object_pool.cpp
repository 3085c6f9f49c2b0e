// ObjectPool: finished copies of a template wait switched off, out of the scene, and are handed out again.
#include "platform/object_pool.h"

#include "platform/registry.h"
#include "platform/world.h"
#include "task_scheduler.h"
#include "template_data.h"

#include <algorithm>

namespace platform
{

namespace
{
bool all_reusable(const ObjectDesc& d)
{
    for (const ComponentDesc& c : d.components)
        if (!c.type->reusable)
            return false;
    return std::all_of(d.children.begin(), d.children.end(), all_reusable);
}

/// Still the tree the template builds: the same components in the same order, the same children.
bool same_shape(const SceneObject& o, const ObjectDesc& d, const Registry& registry)
{
    if (o.components().size() != d.components.size() || o.child_count() != d.children.size())
        return false;
    for (std::size_t i = 0; i < d.components.size(); ++i)
    {
        const Component& c = *o.components()[i];
        if (registry.find(std::type_index(typeid(c))) != d.components[i].type)
            return false;
    }
    for (std::size_t i = 0; i < d.children.size(); ++i)
        if (!same_shape(*o.child(i), d.children[i], registry))
            return false;
    return true;
}
} // namespace

ObjectPool::ObjectPool(World& world) : world_(world)
{
}

// The World clears the pool while its services are still there; what is left here has no hooks to run.
ObjectPool::~ObjectPool() = default;

ObjectPool::Entry* ObjectPool::find_entry(const Template* t)
{
    for (Entry& e : entries_)
        if (e.t.get() == t)
            return &e;
    return nullptr;
}

ObjectPool::Entry& ObjectPool::entry_for(const TemplateRef& t)
{
    if (Entry* e = find_entry(t.get()))
        return *e;
    Entry& e = entries_.emplace_back();
    e.t = t;
    e.poolable = t->roots.size() == 1 && all_reusable(t->roots.front());
    if (!e.poolable)
        world_.log().debug("scene", t->file + " is not pooled: a type in it cannot be reused");
    // Taking an object back must not allocate.
    e.waiting.reserve(capacity_);
    return e;
}

Result<SceneObject*> ObjectPool::instantiate(const TemplateRef& t, Vec3 position, Quat rotation)
{
    ARENA_ASSERT(t, "instantiate of no template");
    Entry& e = entry_for(t);
    if (!e.waiting.empty())
        return &reuse(e, position, rotation);
    auto made = world_.instantiate(*t, position, rotation);
    // A copy that destroyed itself while it was made is gone already.
    if (made.ok() && e.poolable && capacity_ > 0 && !made.value()->destroying_)
    {
        made.value()->pooled_from_ = t.get();
        ++e.made;
    }
    return made;
}

std::size_t ObjectPool::prepare(const TemplateRef& t, std::size_t count, Vec3 position)
{
    ARENA_ASSERT(t, "prepare of no template");
    Entry& e = entry_for(t);
    if (!e.poolable)
        return e.waiting.size();
    if (capacity_ == 0)
        return 0;
    // Asked for more than the pool keeps of a template: this one keeps that many, so that they keep coming back.
    if (count > e.keep)
    {
        e.keep = count;
        e.waiting.reserve(bound(e));
    }
    // A copy made ahead must change nothing the game could notice: what its components draw from the world's
    // random numbers as they are made is given back, so the game draws the numbers it would have drawn.
    const Random drawn_from = world_.random();
    while (e.made < count && e.waiting.size() < bound(e))
    {
        auto made = world_.instantiate(*t, position, Quat::identity());
        if (!made.ok())
        {
            world_.log().warning("scene", t->file + " cannot be made ahead for the pool: " + made.error().text());
            break;
        }
        SceneObject& copy = *made.value();
        // A copy that destroyed itself while it was made is gone already.
        if (copy.destroying_)
            break;
        copy.pooled_from_ = t.get();
        ++e.made;
        if (!take_back(copy))
        {
            world_.destroy(copy);
            break;
        }
    }
    world_.random() = drawn_from;
    return e.waiting.size();
}

bool ObjectPool::take_back(SceneObject& object)
{
    if (!object.pooled_from_ || object.parent_ || object.kept_ || object.destroying_)
        return false;
    Entry* e = find_entry(object.pooled_from_);
    if (!e || e->waiting.size() >= bound(*e) || !same_shape(object, e->t->roots.front(), world_.registry()))
        return false;
    for (const auto& c : object.components_)
        if (c->destroying_)
            return false;
    // Switched off while still in the scene, so that on_disable sees it where it was.
    object.set_active(false);
    auto it = std::find_if(world_.roots_.begin(), world_.roots_.end(),
                           [&](const std::unique_ptr<SceneObject>& r) { return r.get() == &object; });
    if (it == world_.roots_.end())
        return false;
    std::unique_ptr<SceneObject> owned = std::move(*it);
    world_.roots_.erase(it);
    auto park = [&](auto& self, SceneObject& o) -> void
    {
        // New generations: whatever held a Ref to the finished copy or one of its components sees it gone, as
        // after a destruction. What registered a component's handle elsewhere (the physics reports colliders by
        // it) takes the new one in on_reuse.
        for (const auto& c : o.components_)
        {
            world_.tasks().stop_all(c->handle_);
            // Out of the per-frame lists and the lists by type while it waits: the frame walk would test each
            // waiting copy's flag at every frame, a cache miss apiece.
            world_.unregister_component(*c);
            world_.handles_.remove(c->handle_);
            c->handle_ = world_.handles_.add(c.get());
        }
        world_.handles_.remove(o.handle_);
        o.handle_ = world_.handles_.add(&o);
        o.destroying_ = true;
        for (auto& child : o.children_)
            self(self, *child);
    };
    park(park, object);
    e->waiting.push_back(std::move(owned));
    return true;
}

SceneObject& ObjectPool::reuse(Entry& e, Vec3 position, Quat rotation)
{
    std::unique_ptr<SceneObject> owned = std::move(e.waiting.back());
    e.waiting.pop_back();
    SceneObject& root = *owned;
    const int default_layer = 0;
    auto restore = [&](auto& self, SceneObject& o, const ObjectDesc& d) -> void
    {
        o.destroying_ = false;
        if (o.name_ != d.name)
            o.name_ = d.name;
        if (o.tag_ != d.tag)
            o.tag_ = d.tag;
        int layer = world_.layer_index(d.layer);
        o.layer_ = layer < 0 ? default_layer : layer;
        o.active_self_ = d.active;
        o.local_position_ = d.position;
        o.local_rotation_ = d.rotation;
        o.local_scale_ = d.scale;
        for (std::size_t i = 0; i < d.components.size(); ++i)
        {
            Component& c = *o.components_[i];
            c.enabled_ = d.components[i].enabled;
            c.started_ = false;
            c.runnable_ = false;
            world_.register_component(c, c.has_frame_, c.has_physics_step_);
        }
        for (std::size_t i = 0; i < d.children.size(); ++i)
            self(self, *o.children_[i], d.children[i]);
    };
    restore(restore, root, e.t->roots.front());
    root.set_position(position);
    root.set_rotation(rotation);
    world_.roots_.push_back(std::move(owned));
    // As a new instance: every component's reset top-down, then on_enable top-down for those that are live.
    auto reset = [&](auto& self, SceneObject& o) -> void
    {
        for (std::size_t i = 0; i < o.components_.size(); ++i)
            o.components_[i]->on_reuse();
        for (std::size_t i = 0; i < o.children_.size(); ++i)
            self(self, *o.children_[i]);
    };
    reset(reset, root);
    root.refresh_active(true, true);
    return root;
}

void ObjectPool::set_capacity(std::size_t n)
{
    capacity_ = n;
    for (Entry& e : entries_)
    {
        trim(e, bound(e));
        e.waiting.reserve(bound(e));
    }
}

std::size_t ObjectPool::bound(const Entry& e) const
{
    return capacity_ == 0 ? 0 : std::max(capacity_, e.keep);
}

std::size_t ObjectPool::waiting(const Template& t) const
{
    for (const Entry& e : entries_)
        if (e.t.get() == &t)
            return e.waiting.size();
    return 0;
}

void ObjectPool::trim(Entry& e, std::size_t keep)
{
    while (e.waiting.size() > keep)
    {
        std::unique_ptr<SceneObject> o = std::move(e.waiting.back());
        e.waiting.pop_back();
        world_.destroy_detached(std::move(o));
    }
}

void ObjectPool::clear()
{
    for (Entry& e : entries_)
        trim(e, 0);
    // Copies still in the scene are destroyed for real when their time comes.
    for (const auto& r : world_.roots_)
        r->pooled_from_ = nullptr;
    entries_.clear();
}

} // namespace platform
