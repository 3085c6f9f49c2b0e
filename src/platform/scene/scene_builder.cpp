// Instantiation of scene and template trees.
#include "scene_builder.h"

#include "platform/registry.h"

namespace platform
{

Result<std::vector<SceneObject*>> SceneBuilder::build(const Template& t, SceneObject* parent)
{
    parent_ = parent;
    std::vector<SceneObject*> roots;
    for (const ObjectDesc& d : t.roots)
    {
        auto o = make(d, t.file, parent);
        if (!o.ok())
        {
            built_.clear();
            return o.error();
        }
        roots.push_back(o.value().get());
        built_.push_back(std::move(o.value()));
    }
    return roots;
}

Result<std::unique_ptr<SceneObject>> SceneBuilder::make(const ObjectDesc& d, const std::string& file,
                                                        SceneObject* parent)
{
    auto o = std::make_unique<SceneObject>(world_, d.name);
    o->tag_ = d.tag;
    int layer = world_.layer_index(d.layer);
    if (layer < 0)
        return Error{file, d.path + ".layer", "unknown layer \"" + d.layer + "\""};
    o->layer_ = layer;
    o->active_self_ = d.active;
    o->local_position_ = d.position;
    o->local_rotation_ = d.rotation;
    o->local_scale_ = d.scale;
    o->parent_ = parent;
    for (const ComponentDesc& cd : d.components)
    {
        ComponentPtr c = cd.type->create(world_.component_arena());
        detail::set_per_frame_flags(*c, cd.type->has_frame, cd.type->has_physics_step);
        Fields f(&cd.fields, file, cd.path, &world_);
        cd.type->load(*c, f);
        f.check_all_read();
        if (!f.ok())
            return *f.error();
        c->enabled_ = cd.enabled;
        o->adopt_component(std::move(c));
    }
    for (const ObjectDesc& child : d.children)
    {
        auto c = make(child, file, o.get());
        if (!c.ok())
            return c.error();
        o->children_.push_back(std::move(c.value()));
    }
    return o;
}

namespace
{
void collect_preorder(SceneObject& o, std::vector<SceneObject*>& out)
{
    out.push_back(&o);
    for (std::size_t i = 0; i < o.child_count(); ++i)
        collect_preorder(*o.child(i), out);
}
} // namespace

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
    for (Handle h : comps)
        if (auto* c = static_cast<Component*>(world_.handles().get(h)); c && c->live_)
            c->on_enable();
}

} // namespace platform
