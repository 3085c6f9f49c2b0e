// ObjectPool: copies of short-lived templates (impacts, decals, projectiles) that go back switched off when they are
// destroyed and are handed out again in place of a new instance.
#pragma once

#include "platform/fwd.h"
#include "base/math.h"
#include "base/result.h"
#include "platform/registry.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace platform
{

/// Each World has one (World::pool()). An object it made goes back to it when anything destroys it (a timed
/// destroy, its own component, World::destroy): it leaves the scene at the end of that frame as a destroyed object
/// does (no lookup, walk or dump sees it, a Ref to it reads as none) and waits switched off. The next instantiate
/// of the same template takes it, puts back the template's names, flags and poses, calls on_reuse on every
/// component top-down and switches it on (on_enable, then on_start before its first frame), as a fresh copy.
///
/// Only templates of one root object whose every component type is registered reusable are pooled; others are
/// instantiated and destroyed as usual. An object whose shape changed (a component or child added or removed) or
/// that was moved under a parent is destroyed for real. The pool is bounded: at most capacity() copies of one
/// template wait (or as many as prepare() asked for it); more that finish at once are destroyed, and a burst beyond what waits instantiates as usual.
/// A scene load destroys the waiting copies.
class ObjectPool
{
public:
    explicit ObjectPool(World& world);
    ~ObjectPool();
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    /// World::instantiate at the scene root, reusing a waiting copy of `t` when there is one. An Error only when
    /// a new instance was needed and its template does not load.
    Result<SceneObject*> instantiate(const TemplateRef& t, Vec3 position, Quat rotation);

    /// Makes copies of `t` ahead, until `count` copies of it have been made for the pool since the scene loaded
    /// (those handed out and those built by instantiate count too), so that
    /// the instantiates that follow hand them out rather than build: for a level's load, ahead of a match's steady
    /// frames. A count above capacity() lets that many copies of `t` wait (a template the game needs many of
    /// at once, such as decals that last seconds). Asking again is cheap and makes none. Each copy is built at `position` and parked at once, so no
    /// frame, lookup or physics step sees it. Returns how many wait; nothing is made for a template that is not
    /// pooled or does not load.
    std::size_t prepare(const TemplateRef& t, std::size_t count, Vec3 position);

    /// Copies of one template that may wait for reuse (at least what prepare() asked for it); 0 pools nothing.
    /// Lowering it destroys the surplus.
    void set_capacity(std::size_t n);
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    /// Copies of `t` waiting now.
    [[nodiscard]] std::size_t waiting(const Template& t) const;
    /// Destroys every waiting copy (their on_destroy runs); live copies go back to no pool.
    void clear();

    static constexpr std::size_t default_capacity = 32;

private:
    friend class World;
    struct Entry
    {
        TemplateRef t;
        bool poolable = false;
        std::vector<std::unique_ptr<SceneObject>> waiting;
        /// Copies built for the pool since the entry was made (a scene load clears the entries).
        std::size_t made = 0;
        /// The most prepare() asked for: this template's own bound on waiting copies when above capacity().
        std::size_t keep = 0;
    };
    /// From World's end of frame, for an object whose destruction is due: true when the pool kept it.
    bool take_back(SceneObject& object);
    Entry& entry_for(const TemplateRef& t);
    [[nodiscard]] Entry* find_entry(const Template* t);
    SceneObject& reuse(Entry& e, Vec3 position, Quat rotation);
    void trim(Entry& e, std::size_t keep);
    /// How many copies of the entry's template may wait.
    [[nodiscard]] std::size_t bound(const Entry& e) const;

    World& world_;
    // A handful of templates: a short list searched in order. An entry stays where it is while others are added:
    // a copy being made may ready copies of another template (a rocket its explosions) while its own entry is in use.
    std::deque<Entry> entries_;
    std::size_t capacity_ = default_capacity;
};

} // namespace platform
