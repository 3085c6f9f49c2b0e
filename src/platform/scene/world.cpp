// World: the frame loop, deferred destruction, per-frame lists, tags and scene switching.
#include "platform/world.h"

#include "platform/assets.h"
#include "platform/object_pool.h"
#include "platform/registry.h"
#include "scene_builder.h"
#include "task_scheduler.h"

#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/nav.h"
#include "platform/physics.h"
#include "platform/storage.h"

namespace platform
{

// Drives the scene frame by frame and owns the trees of objects in it. step() advances the clock,
// runs queued starts, physics steps, frame calls and due tasks in that order, and then
// end_of_frame() destroys what was queued and switches scene if one was asked for. Components are
// called through flat lists in which each one remembers its own slot. During a walk new frame
// components are parked in a pending list and removed ones are replaced by a sentinel, so indices
// stay valid until the lists are compacted. Destruction detaches a tree, runs its hooks children
// first and frees the memory last.
World::World(WorldDef def, std::unique_ptr<Registry> registry, WorldKey)
    : def_(std::move(def)), random_(def_.seed), registry_(std::move(registry))
{
    log_.set_prefix(def_.log_prefix);
    input_.set_platform(def_.platform);
    assets_ = std::make_unique<Assets>(def_.assets_dir, *this);
    // The scheduler keeps a reference to clock_, not a copy, so it reads the time that step()
    // advances.
    tasks_ = std::make_unique<TaskScheduler>(clock_);
    physics_ = std::make_unique<PhysicsWorld>(log_);
    // The scene's layer numbers are the physics layers' numbers.
    for (const std::string& name : def_.layers)
        if (!physics_->add_layer(name))
            log_.error("scene", "layer \"" + name + "\" left out: no free layer");
    mixer_ = std::make_unique<Mixer>();
    pool_ = std::make_unique<ObjectPool>(*this);
    // A fight's effects end by the dozen in one frame; the two lists swap, so both start with room for them.
    constexpr std::size_t destroys_in_a_frame = 128;
    destroy_list_.reserve(destroys_in_a_frame);
    destroying_objects_.reserve(destroys_in_a_frame);
}

// Roots go from the back, and the loop tests the list again each time, so a root that a hook adds
// during teardown is destroyed as well. tasks_ has to outlive this loop because retire_component()
// calls stop_all() on it for every component.
World::~World()
{
    // Tear the scene down while every service is still there for on_destroy hooks.
    while (!roots_.empty())
        destroy_now(*roots_.back());
    pool_->clear();
    tasks_.reset();
}


// Returns -1 for an unknown name. layer_name() accepts that value and answers "?", so a result can
// be passed on without a check.
int World::layer_index(std::string_view name) const
{
    std::optional<Layer> layer = physics_->layer_index(name);
    return layer ? int(*layer) : -1;
}

std::string_view World::layer_name(int index) const
{
    // The sign is tested before the conversion, so a negative index never becomes a Layer.
    std::string_view name = index >= 0 ? physics_->layer_name(Layer(index)) : std::string_view();
    return name.empty() ? std::string_view("?") : name;
}

// A library given in the WorldDef is used as it is. Otherwise the first call synthesises one from
// the recipes and stores it in def_, so the cost is paid once and later calls return the same
// object.
const ClipLibrary& World::clips()
{
    if (!def_.clips)
        def_.clips = std::make_shared<const ClipLibrary>(ClipLibrary::synthesise(def_.clip_recipes));
    return *def_.clips;
}

// Replaces the mesh and frees the previous one. Null is allowed: load_scene_now() passes it to
// drop the old scene's mesh.
void World::set_navigation(std::unique_ptr<NavMesh> mesh)
{
    nav_ = std::move(mesh);
}

void World::set_storage(std::unique_ptr<Storage> storage)
{
    storage_ = std::move(storage);
}

void World::set_ads(std::unique_ptr<Ads> ads)
{
    ads_ = std::move(ads);
}

// The parent's child list, or roots_ without a parent, owns the new object; the caller gets only a
// reference. That reference is taken before the pointer is moved, and it stays valid when the list
// grows because the object itself does not move.
SceneObject& World::create_object(std::string name, SceneObject* parent)
{
    auto o = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *o;
    ref.parent_ = parent;
    ref.created_ = true;
    (parent ? parent->children_ : roots_).push_back(std::move(o));
    ref.refresh_active(parent ? parent->active_in_hierarchy_ : true, true);
    return ref;
}

// Only the first root is placed and returned. Its position and rotation are set between build()
// and finish(), so finish() already works with the final placement.
Result<SceneObject*> World::instantiate(const Template& t, Vec3 position, Quat rotation, SceneObject* parent)
{
    SceneBuilder builder(*this);
    auto built = builder.build(t, parent);
    if (!built.ok())
        return built.error();
    if (built.value().empty())
        return Error{t.file, "", "template has no object"};
    SceneObject* root = built.value().front();
    root->set_position(position);
    root->set_rotation(rotation);
    builder.finish();
    return root;
}

Result<SceneObject*> World::instantiate(std::string_view template_name, Vec3 position, Quat rotation,
                                        SceneObject* parent)
{
    auto t = assets_->load_template(template_name);
    if (!t.ok())
        return t.error();
    return instantiate(*t.value(), position, rotation, parent);
}

// Only queues the handle; the object stays in the tree until end_of_frame(). Since destroying_ is
// set at teardown and not here, two calls in one frame queue the handle twice. Queuing handles
// instead of pointers lets end_of_frame() skip an entry that no longer resolves.
void World::destroy(SceneObject& object)
{
    if (object.destroying_)
        return;
    destroy_list_.push_back(object.handle());
}

void World::destroy(Component& component)
{
    if (component.destroying_)
        return;
    destroy_component_list_.push_back(component.handle());
}

void World::keep_across_scenes(SceneObject& object)
{
    // The mark goes on the root because load_scene_now() looks at kept_ on roots only. Keeping one
    // child therefore keeps its whole tree.
    object.root().kept_ = true;
}

void World::register_component(Component& c, bool has_frame, bool has_physics_step)
{
    // typeid gives the dynamic type here, so components are grouped by their concrete class, not
    // by Component.
    auto& same_type = by_type_[std::type_index(typeid(c))];
    c.type_slot_ = std::uint32_t(same_type.size());
    same_type.push_back(&c);
    if (has_frame)
    {
        if (walking_ > 0)
        {
            // The mark bit tells unregister_component() that the rest of the slot is an index into
            // frame_pending_. For example, the third component registered during a walk gets index
            // 2 plus the mark, until merge_pending() gives it a real slot.
            c.frame_slot_ = pending_mark | std::uint32_t(frame_pending_.size());
            frame_pending_.push_back(&c);
        }
        else
        {
            c.frame_slot_ = std::uint32_t(frame_list_.size());
            frame_list_.push_back(&c);
        }
    }
    if (has_physics_step)
    {
        c.physics_slot_ = std::uint32_t(physics_list_.size());
        physics_list_.push_back(&c);
    }
}

// Has to run while the component is still a complete object, since the list is looked up by its
// dynamic type. Each slot is used only after checking that it really holds this component.
void World::unregister_component(Component& c)
{
    // A component of a tree that failed to build was never listed.
    if (auto it = by_type_.find(std::type_index(typeid(c)));
        it != by_type_.end() && c.type_slot_ < it->second.size() && it->second[c.type_slot_] == &c)
    {
        auto& same_type = it->second;
        // Removes in constant time by moving the last entry into the gap, which does not keep the
        // order. Removing A from [A, B, C] gives [C, B], and C's slot becomes 0. If c is itself
        // the last entry, it is written onto itself and then popped.
        Component* last = same_type.back();
        same_type[c.type_slot_] = last;
        last->type_slot_ = c.type_slot_;
        same_type.pop_back();
    }
    if (c.has_frame_ && (c.frame_slot_ & pending_mark))
    {
        std::uint32_t k = c.frame_slot_ & ~pending_mark;
        // The frame and physics lists get a hole instead of an erase, because a walk may be in
        // progress and the slots of the later components must stay correct.
        if (k < frame_pending_.size() && frame_pending_[k] == &c)
            frame_pending_[k] = &hole_;
    }
    else if (c.has_frame_ && c.frame_slot_ < frame_list_.size() && frame_list_[c.frame_slot_] == &c)
        frame_list_[c.frame_slot_] = &hole_;
    if (c.has_physics_step_ && c.physics_slot_ < physics_list_.size() && physics_list_[c.physics_slot_] == &c)
        physics_list_[c.physics_slot_] = &hole_;
    if (c.start_queued_)
        std::erase(start_list_, &c);
    c.start_queued_ = false;
    lists_dirty_ = true;
}

void World::compact_lists()
{
    // Merging comes first, even when nothing was removed, so that no component keeps a marked slot
    // when the slots are renumbered below.
    merge_pending();
    if (!lists_dirty_)
        return;
    lists_dirty_ = false;
    std::erase(frame_list_, &hole_);
    std::erase(physics_list_, &hole_);
    // Erasing the holes keeps the order but shifts what follows them, so every stored slot is
    // written again. A stale one would fail the check in unregister_component() and leave a
    // pointer to a dead component in the list.
    for (std::size_t i = 0; i < frame_list_.size(); ++i)
        frame_list_[i]->frame_slot_ = std::uint32_t(i);
    for (std::size_t i = 0; i < physics_list_.size(); ++i)
        physics_list_[i]->physics_slot_ = std::uint32_t(i);
}

void World::send_message(SceneObject& object, std::string_view name, const std::any& arg)
{
    // Handlers may add components; walk by index over the ones present now.
    std::size_t n = object.components_.size();
    for (std::size_t i = 0; i < n && i < object.components_.size(); ++i)
    {
        Component* c = object.components_[i].get();
        if (c->destroying_ || !c->listeners_)
            continue;
        for (std::size_t k = 0; k < c->listeners_->size(); ++k)
            if ((*c->listeners_)[k].first == name)
                (*c->listeners_)[k].second(arg);
    }
}

// Walks the trees depth first with its own stack. Roots and children are pushed in reverse so that
// they are popped in their listed order, parents before children. An object that is inactive or
// being destroyed is skipped together with everything below it. If `first` is given the walk stops
// at the first match and `all` is not touched, so it may be null.
void World::collect_tagged(std::string_view tag, std::vector<SceneObject*>* all, SceneObject** first) const
{
    std::vector<const SceneObject*> stack;
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty())
    {
        const SceneObject* o = stack.back();
        stack.pop_back();
        if (o->destroying_ || !o->active_in_hierarchy_)
            continue;
        if (o->tag_ == tag)
        {
            if (first)
            {
                *first = const_cast<SceneObject*>(o);
                return;
            }
            all->push_back(const_cast<SceneObject*>(o));
        }
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it)
            stack.push_back(it->get());
    }
}

SceneObject* World::find_with_tag(std::string_view tag) const
{
    SceneObject* first = nullptr;
    collect_tagged(tag, nullptr, &first);
    return first;
}

void World::find_all_with_tag(std::string_view tag, std::vector<SceneObject*>& out) const
{
    collect_tagged(tag, &out, nullptr);
}

// The part before the first slash must match a root, and the rest is left to that root's
// find_child(): "HUD/Score" looks for "Score" under "HUD". Only the first root of that name is
// tried. Unlike the tag searches, this does not require the root to be active.
SceneObject* World::find(std::string_view path) const
{
    std::size_t slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    for (const auto& r : roots_)
        if (r->name_ == head && !r->destroying_)
            return slash == std::string_view::npos ? r.get() : r->find_child(path.substr(slash + 1));
    return nullptr;
}

void World::collect_all(const std::type_info& type, bool (*match)(const Component&), bool include_inactive,
                        std::vector<Component*>& out, bool first_only) const
{
    for (const auto& r : roots_)
    {
        r->collect_in_children(type, match, include_inactive, out, first_only);
        // The test is on `out` itself, so with first_only the caller has to pass an empty vector,
        // or the search ends after the first root.
        if (first_only && !out.empty())
            return;
    }
}

// Only records the name; end_of_frame() does the switch, when no component is in the middle of a
// call from the frame's walks. A second request in the same frame replaces the first.
void World::load_scene(std::string name)
{
    pending_scene_ = std::move(name);
}

Status World::load_scene_now(const std::string& name)
{
    // The file is loaded before anything is destroyed, so if that fails the current scene stays as
    // it is.
    auto scene = assets_->load_scene(name);
    if (!scene.ok())
        return scene.error();
    // Everything but the kept roots goes, at once, before the new scene's objects are made.
    pool_->clear();
    // Hooks run by destroy_now() may remove other roots too, so the index is checked against the
    // current size on each turn.
    for (std::size_t i = roots_.size(); i-- > 0;)
        if (i < roots_.size() && !roots_[i]->kept_)
            destroy_now(*roots_[i]);
    set_navigation(nullptr);
    scene_name_ = name;
    SceneBuilder builder(*this);
    auto built = builder.build(*scene.value(), nullptr);
    if (!built.ok())
        return built.error();
    builder.finish();
    for (const auto& system : systems_)
        system->on_scene_built();
    log_.info("scene", "loaded scene \"" + name + "\"");
    // Subscribers made while the scene was built (the controller in "init") hear of it too.
    std::erase_if(scene_subscriptions_, [&](const SceneSubscription& s) { return !handles_.get(s.owner); });
    // The count is fixed up front, so a subscription made by a callback waits for the next scene.
    // Owners are looked up again before each call because an earlier callback may have destroyed
    // one.
    std::size_t n = scene_subscriptions_.size();
    for (std::size_t i = 0; i < n && i < scene_subscriptions_.size(); ++i)
    {
        if (!handles_.get(scene_subscriptions_[i].owner))
            continue;
        // The function is copied out because a callback that subscribes can make the vector
        // reallocate while it is running.
        SceneLoadedFn fn = scene_subscriptions_[i].fn;
        fn(name);
    }
    return Ok{};
}

void World::on_scene_loaded(const Component& owner, SceneLoadedFn fn)
{
    scene_subscriptions_.push_back({owner.handle(), std::move(fn)});
}

Status World::capture_screen(const std::string& path)
{
    if (!capture_screen_)
        return Error{path, "", "no window to capture (headless)"};
    return capture_screen_(path);
}

// Every error is logged, but only the first is stored, since later ones are often its
// consequences. Logging comes before the move, which empties `e`.
void World::report_content_error(Error e)
{
    log_.error("content", e.text());
    if (!content_error_)
        content_error_ = std::move(e);
}

void World::run_starts()
{
    // Only components that went live and never started are here; on_start may make more, which join the list
    // and start in the same pass. One that went back to sleep before its turn joins again when it wakes.
    for (std::size_t i = 0; i < start_list_.size(); ++i)
    {
        // The flag is cleared before the checks, so a component that is skipped because it is not
        // live can be queued again later.
        Component* c = start_list_[i];
        c->start_queued_ = false;
        if (!c->live_ || c->destroying_ || c->started_)
            continue;
        c->set_started();
        c->on_start();
    }
    start_list_.clear();
}

void World::fixed_steps()
{
    clock_.fixed_accumulator_ += clock_.delta_;
    // A long stall is not replayed in full: at most 10 steps (0.2 s) per frame.
    int steps = 0;
    // The small tolerance lets a step run when rounding leaves the accumulator just short of it.
    // With a step of 0.02 s and a frame of 0.05 s, two steps run and 0.01 s is carried over to the
    // next frame.
    while (clock_.fixed_accumulator_ + 1e-6f >= clock_.fixed_delta_ && steps < 10)
    {
        clock_.fixed_accumulator_ -= clock_.fixed_delta_;
        ++steps;
        clock_.in_fixed_ = true;
        // While this is above zero, newly registered frame components go to the pending list. One
        // registered by a physics step is merged only after the coming frame_walk(), so its first
        // on_frame() is in the next frame.
        ++walking_;
        for (std::size_t i = 0, n = physics_list_.size(); i < n; ++i)
        {
            Component* c = physics_list_[i];
            if (c->runnable_)
                c->on_physics_step();
        }
        --walking_;
        for (const auto& system : systems_)
            system->on_physics_step(clock_.fixed_delta_);
        clock_.in_fixed_ = false;
    }
    // Dropping the rest of the time after a full ten steps keeps a stall from causing ten more
    // steps in each following frame.
    if (steps == 10)
        clock_.fixed_accumulator_ = 0;
}

void World::frame_walk()
{
    // Components made during the walk wait in frame_pending_, so the list cannot move under us.
    ++walking_;
    // Holes left by destruction point at a sentinel that never runs, so the walk tests one flag.
    Component* const* list = frame_list_.data();
    for (std::size_t i = 0, n = frame_list_.size(); i < n; ++i)
    {
        Component* c = list[i];
        if (c->runnable_)
            c->on_frame();
    }
    --walking_;
    merge_pending();
}

void World::merge_pending()
{
    for (Component* c : frame_pending_)
        if (c != &hole_)
        {
            c->frame_slot_ = std::uint32_t(frame_list_.size());
            frame_list_.push_back(c);
        }
    frame_pending_.clear();
}

void World::step(float dt)
{
    // Written as a negated comparison so that NaN is turned into 0 as well as negative values.
    if (!(dt >= 0))
        dt = 0;
    clock_.unscaled_delta_ = dt;
    clock_.delta_ = dt * clock_.time_scale_;
    clock_.time_ += clock_.delta_;
    ++clock_.frame_;
    input_.update_axes(clock_.delta_);

    if (before_frame_)
        before_frame_(*this);
    for (const auto& system : systems_)
        system->on_frame_begin();
    // Ads get the unscaled time, so they keep advancing when the time scale is 0.
    if (ads_)
        ads_->update(clock_.unscaled_delta_);
    run_starts();
    fixed_steps();
    // Runs a second time so that components that went live during the physics steps get on_start()
    // before the frame walk.
    run_starts();
    frame_walk();
    tasks_->resume_due();
    if (!def_.sound_device)
        mixer_->advance(clock_.delta_);
    end_of_frame();
}

void World::end_of_frame()
{
    // Destruction may queue more destruction (on_destroy hooks); drain until quiet.
    // The lists swap with kept ones rather than move out, so that neither loses its storage.
    while (!destroy_list_.empty() || !destroy_component_list_.empty())
    {
        // Hooks add to destroy_list_ while this loop reads the other vector, so the iteration
        // stays valid and the outer loop picks up the additions.
        destroying_objects_.swap(destroy_list_);
        for (Handle h : destroying_objects_)
            if (auto* o = static_cast<SceneObject*>(handles_.get(h)); o && !pool_->take_back(*o))
                destroy_now(*o);
        destroying_objects_.clear();
        destroying_components_.swap(destroy_component_list_);
        for (Handle h : destroying_components_)
            if (auto* c = static_cast<Component*>(handles_.get(h)))
                destroy_component_now(*c);
        destroying_components_.clear();
    }
    compact_lists();
    if (pending_scene_)
    {
        // The request is taken out and cleared before loading, so a load_scene() call made by a
        // hook or subscriber during the load survives and is carried out at the end of the next
        // frame.
        std::string name = std::move(*pending_scene_);
        pending_scene_.reset();
        if (Status s = load_scene_now(name); !s.ok())
            report_content_error(s.error());
    }
}

namespace
{
// Lists a tree with children before their parent and the last child first: a root R with children
// A and B gives B, A, R.
void tear_down(World& w, SceneObject& o, std::vector<SceneObject*>& order)
{
    (void)w;
    for (std::size_t i = o.child_count(); i-- > 0;)
        tear_down(w, *o.child(i), order);
    order.push_back(&o);
}
} // namespace

void World::destroy_now(SceneObject& object)
{
    // Detach first so that hooks see the object gone from the tree, then run hooks children first.
    std::unique_ptr<SceneObject> owned;
    auto& from = object.parent_ ? object.parent_->children_ : roots_;
    for (auto it = from.begin(); it != from.end(); ++it)
        if (it->get() == &object)
        {
            owned = std::move(*it);
            from.erase(it);
            break;
        }
    // An object that is in neither list has already been detached, and then nothing happens.
    if (owned)
        destroy_detached(std::move(owned));
}

void World::destroy_detached(std::unique_ptr<SceneObject> owned)
{
    SceneObject& object = *owned;
    // A kept list, so that a destruction in a steady frame allocates nothing; read by index, as a hook below may
    // destroy another tree now and grow the list.
    std::vector<SceneObject*>& order = tear_down_order_;
    // Nested destructions share the vector like a stack. If this tree takes entries 0 to 2, one
    // destroyed from a hook starts at 3 and shrinks the vector back to 3, leaving these entries
    // untouched.
    const std::size_t first = order.size();
    tear_down(*this, object, order);
    const std::size_t end = order.size();
    // The whole tree is marked before the first hook runs, so a hook that calls destroy() on any
    // object in it has no effect.
    for (std::size_t k = first; k < end; ++k)
        order[k]->destroying_ = true;
    for (std::size_t k = first; k < end; ++k)
    {
        SceneObject* o = order[k];
        for (std::size_t i = o->components_.size(); i-- > 0;)
            retire_component(*o->components_[i]);
        o->active_in_hierarchy_ = false;
    }
    order.resize(first);
    // Memory is released only after all the hooks have run, so a hook can still reach the other
    // objects of its tree.
    owned.reset();
}

// Takes a component out of service without freeing it; its object's list still owns it. The flag
// is set first so that a hook leading back here returns at once. Tasks are stopped after
// on_destroy(), which also catches any that the hook started, and the handle is removed last so
// that it still resolves inside the hooks.
void World::retire_component(Component& c)
{
    if (c.destroying_)
        return;
    // Read before set_live(false), because on_disable() is owed only to a component that was live.
    bool was_live = c.live_;
    c.destroying_ = true;
    c.set_live(false);
    if (was_live)
        c.on_disable();
    c.on_destroy();
    tasks_->stop_all(c.handle_);
    unregister_component(c);
    handles_.remove(c.handle_);
}

void World::destroy_component_now(Component& c)
{
    if (c.destroying_)
        return;
    retire_component(c);
    auto& list = c.object_->components_;
    std::erase_if(list, [&](const ComponentPtr& p) { return p.get() == &c; });
}

} // namespace platform
