// SceneObject: hierarchy, active state propagation, transforms and component lookup.
#include "platform/scene.h"

#include "platform/registry.h"
#include "platform/world.h"

namespace platform
{

SceneObject::SceneObject(World& world, std::string name) : world_(&world), name_(std::move(name))
{
    // The handle table stores the plain address, so an object must stay where it was constructed;
    // moving between parents only moves the unique_ptr.
    handle_ = world.handles().add(this);
}

SceneObject::~SceneObject()
{
    // Components of a tree that never went live (a template that failed to load) still hold handles.
    for (auto& c : components_)
        if (!c->destroying_)
            world_->handles().remove(c->handle_);
    world_->handles().remove(handle_);
}

void SceneObject::set_active(bool active)
{
    if (active_self_ == active)
        return;
    active_self_ = active;
    // created_ is the notify argument: until SceneBuilder::finish() has set it, a change of state
    // is passed down with notify false.
    refresh_active(parent_ ? parent_->active_in_hierarchy_ : true, created_);
}

// Works out the effective state from the parent's and passes it down. It stops where nothing
// changed, since the subtree depends on this object only through that state. A child with
// active_self_ false stays inactive when its parent is switched on.
void SceneObject::refresh_active(bool parent_active, bool notify)
{
    bool now = parent_active && active_self_ && !destroying_;
    bool changed = now != active_in_hierarchy_;
    active_in_hierarchy_ = now;
    if (!changed)
        return;
    for (auto& c : components_)
        c->refresh_live(notify);
    for (auto& child : children_)
        child->refresh_active(now, notify);
}

// Follows one name per step. Empty parts are skipped, so "/a//b" equals "a/b", and among children
// of the same name the first one not being destroyed wins. A path without any name gives nullptr,
// not this object.
SceneObject* SceneObject::find_child(std::string_view path) const
{
    const SceneObject* at = this;
    while (!path.empty() && at)
    {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // For "arm/hand" slash is 3, so part is "arm" and path becomes "hand"; the next round
        // finds no slash, takes all of "hand" and empties path, which ends the loop.
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty())
            continue;
        const SceneObject* next = nullptr;
        for (const auto& child : at->children_)
            if (child->name_ == part && !child->destroying_)
            {
                next = child.get();
                break;
            }
        at = next;
    }
    return const_cast<SceneObject*>(at == this ? nullptr : at);
}

void SceneObject::set_parent(SceneObject* new_parent, bool keep_world_pose)
{
    if (new_parent == parent_)
        return;
    // The walk starts at new_parent itself, so an object cannot become its own parent either. A
    // null new_parent skips the loop and makes this object a root.
    for (SceneObject* p = new_parent; p; p = p->parent_)
        if (p == this)
        {
            world_->log().error("scene", "set_parent would make " + name_ + " its own ancestor; ignored");
            return;
        }
    // The world pose is computed through the parent chain, so it must be read before parent_
    // changes.
    Vec3 wp = position();
    Quat wr = rotation();
    auto& from = parent_ ? parent_->children_ : world_->roots_;
    std::unique_ptr<SceneObject> self;
    for (auto it = from.begin(); it != from.end(); ++it)
        if (it->get() == this)
        {
            // Ownership is taken out before the erase, which would otherwise destroy this object.
            self = std::move(*it);
            from.erase(it);
            break;
        }
    ARENA_ASSERT(self, "object missing from its parent's children");
    if (!self)
        return;
    parent_ = new_parent;
    (new_parent ? new_parent->children_ : world_->roots_).push_back(std::move(self));
    // Only position and rotation are restored; the local scale stays, so the world scale can
    // change with the new parent. Without the flag the local pose is kept and the object takes its
    // place relative to the new parent.
    if (keep_world_pose)
    {
        set_position(wp);
        set_rotation(wr);
    }
    refresh_active(parent_ ? parent_->active_in_hierarchy_ : true, created_);
}

SceneObject& SceneObject::root()
{
    SceneObject* o = this;
    while (o->parent_)
        o = o->parent_;
    return *o;
}

std::string SceneObject::path() const
{
    std::string p = name_;
    for (const SceneObject* o = parent_; o; o = o->parent_)
        p = o->name_ + "/" + p;
    return p;
}

Vec3 SceneObject::position() const
{
    Vec3 p = local_position_;
    for (const SceneObject* o = parent_; o; o = o->parent_)
    {
        Vec3 s = o->local_scale_;
        // Each ancestor applies scale, then rotation, then translation. With x = 1 under an
        // unrotated parent of scale 2 at x = 5, the result is 1 * 2 + 5 = 7.
        p = rotate(o->local_rotation_, Vec3{p.x * s.x, p.y * s.y, p.z * s.z}) + o->local_position_;
    }
    return p;
}

Quat SceneObject::rotation() const
{
    Quat r = local_rotation_;
    // Ancestors multiply from the left, giving root * ... * parent * local.
    for (const SceneObject* o = parent_; o; o = o->parent_)
        r = o->local_rotation_ * r;
    return r;
}

void SceneObject::set_position(Vec3 world_position)
{
    if (!parent_)
    {
        local_position_ = world_position;
        return;
    }
    // Undoes the steps of position() in reverse: translation, rotation, then the scales multiplied
    // along the chain. World x = 7 under an unrotated parent of scale 2 at x = 5 gives (7 - 5) / 2
    // = 1.
    Vec3 local = rotate(conjugate(parent_->rotation()), world_position - parent_->position());
    Vec3 s = parent_->local_scale_;
    for (const SceneObject* o = parent_->parent_; o; o = o->parent_)
        s = Vec3{s.x * o->local_scale_.x, s.y * o->local_scale_.y, s.z * o->local_scale_.z};
    // An axis scaled to zero has no inverse, so its local coordinate becomes 0 instead of a
    // division by zero.
    local_position_ = {s.x != 0 ? local.x / s.x : 0, s.y != 0 ? local.y / s.y : 0, s.z != 0 ? local.z / s.z : 0};
}

void SceneObject::set_rotation(Quat world_rotation)
{
    // conjugate() is the inverse only for unit quaternions, so the result is normalized to keep
    // rounding from building up over repeated calls.
    local_rotation_ = parent_ ? normalized(conjugate(parent_->rotation()) * world_rotation) : normalized(world_rotation);
}

Mat4 SceneObject::world_matrix() const
{
    Mat4 m = Mat4::trs(local_position_, local_rotation_, local_scale_);
    for (const SceneObject* o = parent_; o; o = o->parent_)
        m = Mat4::trs(o->local_position_, o->local_rotation_, o->local_scale_) * m;
    return m;
}

void SceneObject::look_at(Vec3 target, Vec3 up)
{
    Vec3 d = target - position();
    // A target at the object's own position gives no direction; the rotation stays as it was.
    if (length(d) < 1e-6f)
        return;
    set_rotation(Quat::look_rotation(d, up));
}

ComponentArena& SceneObject::component_arena() const
{
    return world_->component_arena();
}

void SceneObject::adopt_component(ComponentPtr c)
{
    c->object_ = this;
    c->world_ = world_;
    c->handle_ = world_->handles().add(c.get());
    components_.push_back(std::move(c));
}

void SceneObject::collect_in_children(const std::type_info&, bool (*match)(const Component&), bool include_inactive,
                                      std::vector<Component*>& out, bool first_only) const
{
    // An inactive object ends the search of its whole subtree, since nothing below it can be
    // active. Before created_ is set the active flag is not settled yet, so such objects are
    // searched anyway.
    if (destroying_ || (!include_inactive && !active_in_hierarchy_ && created_))
        return;
    for (const auto& c : components_)
        if (!c->destroying_ && match(*c))
        {
            out.push_back(c.get());
            if (first_only)
                return;
        }
    for (const auto& child : children_)
    {
        child->collect_in_children(typeid(void), match, include_inactive, out, first_only);
        // The test is on out itself, so a caller using first_only must pass an empty vector.
        if (first_only && !out.empty())
            return;
    }
}

} // namespace platform
