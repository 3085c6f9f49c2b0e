// Instantiation of scene and template trees.
#include "scene_builder.h"

#include "platform/registry.h"

namespace platform
{

namespace
{
// Objects keep no path of their own (a deep tree would hold one long text per object); an error gets its path
// while it travels back up the tree.
Error inside(Error e, const std::string& step)
{
    // Each level puts its own step in front, so a path of "layer" becomes "children[2].layer" and
    // then "objects[0].children[2].layer" on its way up.
    e.path = e.path.empty() ? step : step + "." + e.path;
    return e;
}

std::string indexed(const char* name, std::size_t i)
{
    return std::string(name) + "[" + std::to_string(i) + "]";
}
} // namespace

Result<std::vector<SceneObject*>> SceneBuilder::build(const Template& t, SceneObject* parent)
{
    parent_ = parent;
    std::vector<SceneObject*> roots;
    for (std::size_t i = 0; i < t.roots.size(); ++i)
    {
        auto o = make(t.roots[i], t.file, parent);
        if (!o.ok())
        {
            // Nothing is attached to the scene yet, so dropping the roots built so far undoes the
            // whole build; their destructors give the handles back.
            built_.clear();
            return inside(o.error(), t.is_scene ? indexed("objects", i) : std::string("root"));
        }
        roots.push_back(o.value().get());
        built_.push_back(std::move(o.value()));
    }
    // These raw pointers outlive the call because built_ owns the objects; finish() moves the
    // ownership, not the objects.
    return roots;
}

Result<std::unique_ptr<SceneObject>> SceneBuilder::make(const ObjectDesc& d, const std::string& file,
                                                        SceneObject* parent)
{
    auto o = std::make_unique<SceneObject>(world_, d.name);
    o->tag_ = d.tag;
    int layer = world_.layer_index(d.layer);
    if (layer < 0)
        return Error{file, "layer", "unknown layer \"" + d.layer + "\""};
    o->layer_ = layer;
    o->active_self_ = d.active;
    o->local_position_ = d.position;
    o->local_rotation_ = d.rotation;
    o->local_scale_ = d.scale;
    // Only the upward link is set here. The parent's children_ receives a child once its whole
    // subtree is built, and a root is attached in finish().
    o->parent_ = parent;
    for (std::size_t i = 0; i < d.components.size(); ++i)
    {
        const ComponentDesc& cd = d.components[i];
        ComponentPtr c = cd.type->create(world_.component_arena());
        detail::set_per_frame_flags(*c, cd.type->has_frame, cd.type->has_physics_step);
        Fields f(&cd.fields, file, "", &world_);
        // load runs before adopt_component sets the object, world and handle, so it cannot rely on
        // any of them.
        cd.type->load(*c, f);
        f.check_all_read();
        if (!f.ok())
            return inside(*f.error(), indexed("components", i));
        c->enabled_ = cd.enabled;
        o->adopt_component(std::move(c));
    }
    for (std::size_t i = 0; i < d.children.size(); ++i)
    {
        auto c = make(d.children[i], file, o.get());
        if (!c.ok())
            return inside(c.error(), indexed("children", i));
        o->children_.push_back(std::move(c.value()));
    }
    return o;
}

namespace
{
// An object goes in before its children. finish() needs this order for the active flags and for
// running hooks top-down.
void collect_preorder(SceneObject& o, std::vector<SceneObject*>& out)
{
    out.push_back(&o);
    for (std::size_t i = 0; i < o.child_count(); ++i)
        collect_preorder(*o.child(i), out);
}
} // namespace

// Attaches all trees first, then settles flags and registers components, then runs every
// on_create, and only then on_enable. An on_create can therefore look up any object of the same
// build and find it attached and registered.
void SceneBuilder::finish()
{
    std::vector<SceneObject*> order;
    for (auto& o : built_)
    {
        SceneObject& ref = *o;
        (parent_ ? parent_->children_ : world_.roots_).push_back(std::move(o));
        collect_preorder(ref, order);
    }
    built_.clear();
    for (SceneObject* o : order)
    {
        o->created_ = true;
        // Reads the parent's flag, which the preorder has already settled: under an inactive root
        // every descendant gets false, even one whose own active_self_ is true.
        o->active_in_hierarchy_ = o->active_self_ && (o->parent_ ? o->parent_->active_in_hierarchy_ : true);
        for (auto& c : o->components_)
        {
            c->set_live(c->enabled_ && o->active_in_hierarchy_);
            world_.register_component(*c, c->has_frame_, c->has_physics_step_);
        }
    }
    // Hooks may destroy or add objects; they work on handles so a removed object is skipped.
    std::vector<Handle> comps;
    for (SceneObject* o : order)
        for (auto& c : o->components_)
            comps.push_back(c->handle());
    for (Handle h : comps)
        if (auto* c = static_cast<Component*>(world_.handles().get(h)))
            c->on_create();
    // live_ is read now and not when the list was made, because an on_create may have switched the
    // component off in the meantime.
    for (Handle h : comps)
        if (auto* c = static_cast<Component*>(world_.handles().get(h)); c && c->live_)
            c->on_enable();
}

} // namespace platform
