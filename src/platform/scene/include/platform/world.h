// World: one running copy of the game with its scene, clock, random source, input, physics, UI, storage, net
// client and ads. No globals: several Worlds live side by side in one process (one per room member in tests).
//
// Lifetimes: the services (log, clock, physics, ui, net, ...) live as long as the World. An object or component
// pointer from a lookup or from instantiate is valid until the end of the current frame (destroy takes effect
// there); never keep one across a co_await or into a later frame, keep a Ref<T>.
#pragma once

#include "platform/fwd.h"
#include "platform/input.h"
#include "platform/base.h"
#include "base/log.h"
#include "base/random.h"
#include "base/result.h"
#include "platform/scene.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <unordered_map>
#include <vector>

namespace platform
{

class Assets;
class TaskScheduler;
class Rigidbody;
class ClipLibrary;
struct ClipRecipe;
class Mixer;
class NavMesh;
class ObjectPool;

/// Scaled and unscaled frame times. During on_physics_step, delta() is the fixed step.
class Clock
{
public:
    /// Seconds of scaled game time since the World started.
    [[nodiscard]] double time() const { return time_; }
    /// Scaled seconds of the current frame (the fixed step inside physics steps).
    [[nodiscard]] float delta() const { return in_fixed_ ? fixed_delta_ : delta_; }
    [[nodiscard]] float unscaled_delta() const { return unscaled_delta_; }
    [[nodiscard]] float fixed_delta() const { return fixed_delta_; }
    [[nodiscard]] float time_scale() const { return time_scale_; }
    /// 0 pauses the game clock (timed tasks then wait); negative values are treated as 0.
    void set_time_scale(float s) { time_scale_ = s < 0 ? 0 : s; }
    [[nodiscard]] unsigned long long frame() const { return frame_; }

private:
    friend class World;
    double time_ = 0;
    float delta_ = 0;
    float unscaled_delta_ = 0;
    float fixed_delta_ = 0.02f;
    float time_scale_ = 1;
    float fixed_accumulator_ = 0;
    bool in_fixed_ = false;
    unsigned long long frame_ = 0;
};

struct WorldDef
{
    /// Folder holding scenes/ and templates/ (the game's assets).
    std::string assets_dir = "assets";
    std::uint64_t seed = 1;
    Platform platform = Platform::desktop;
    /// Reference screen size for the UI layout (the window layer changes it as the window resizes).
    int screen_width = 1280;
    int screen_height = 720;
    /// The layers of objects and colliders by index, after "Default" (always 0): the game's own names, e.g.
    /// {"players", "items"}. At most 15.
    std::vector<std::string> layers;
    /// Shown before every log line, e.g. "[m2] ".
    std::string log_prefix;
    /// The sound clips; when none is given they are synthesised from `clip_recipes` on first use. Worlds of one
    /// test may share one library.
    std::shared_ptr<const ClipLibrary> clips;
    /// The game's table of clip recipes (static data of the game's).
    std::span<const ClipRecipe> clip_recipes;
    /// A sound device mixes this World's sources on its own thread, so step() leaves them to it rather than moving
    /// them on with Mixer::advance (the silent path). A program whose device fails to open advances them itself.
    bool sound_device = false;
};

/// A piece of the engine above the scene graph that takes part in the World's frame: the interface, the net
/// client, the physics and navigation bridges. The engine's set-up installs them when it makes a World; they live
/// as long as the World and go after its scene.
class WorldSystem
{
public:
    virtual ~WorldSystem() = default;
    /// Start of a frame, after input: the interface turns presses into clicks, the net client delivers.
    virtual void on_frame_begin() {}
    /// One fixed step of `dt` seconds, after every component's on_physics_step.
    virtual void on_physics_step(float dt) { (void)dt; }
    /// A scene was just built, before the scene-loaded notification.
    virtual void on_scene_built() {}
};

/// Only the engine's set-up (make_world) can make a World, so that every World has its systems.
class WorldKey
{
    friend class WorldAccess;
    WorldKey() = default;
};

/// Captures what the window shows to a PNG file.
using ScreenCaptureFn = std::function<Status(const std::string& path)>;

/// A subscription to the scene-loaded notification; the callback is dropped when its owner is destroyed.
using SceneLoadedFn = std::function<void(const std::string& scene_name)>;

class World
{
public:
    World(WorldDef def, std::unique_ptr<Registry> registry, WorldKey key);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- services ---
    [[nodiscard]] Log& log() { return log_; }
    [[nodiscard]] Clock& time() { return clock_; }
    [[nodiscard]] Random& random() { return random_; }
    [[nodiscard]] InputState& input() { return input_; }
    [[nodiscard]] Registry& registry() { return *registry_; }
    [[nodiscard]] Assets& assets() { return *assets_; }
    [[nodiscard]] Ui& ui() { return *ui_; }
    [[nodiscard]] PhysicsWorld& physics() { return *physics_; }
    [[nodiscard]] Mixer& audio() { return *mixer_; }
    /// The sound clips, by name.
    [[nodiscard]] const ClipLibrary& clips();
    /// The level's navigation mesh, or nullptr when the scene has none (or it could not be built).
    [[nodiscard]] const NavMesh* navigation() const { return nav_.get(); }
    void set_navigation(std::unique_ptr<NavMesh> mesh);
    /// The networking client; every World has one (offline until a link to a room service is installed).
    [[nodiscard]] NetClient& net() { return *net_; }
    /// Storage and ads are installed by the program; tests may leave them out (nullptr).
    [[nodiscard]] Storage* storage() { return storage_.get(); }
    void set_storage(std::unique_ptr<Storage> storage);
    [[nodiscard]] Ads* ads() { return ads_.get(); }
    void set_ads(std::unique_ptr<Ads> ads);
    [[nodiscard]] const WorldDef& def() const { return def_; }

    // --- layers ---
    /// The index of a layer name ("Default" is 0, then WorldDef::layers in order), or -1 when unknown.
    [[nodiscard]] int layer_index(std::string_view name) const;
    /// The name of a layer; "?" for an index with none.
    [[nodiscard]] std::string_view layer_name(int index) const;

    // --- objects ---
    /// A new empty object, active, at the scene root or under `parent`. Its components come with add_component.
    SceneObject& create_object(std::string name, SceneObject* parent = nullptr);
    /// Builds the template's object tree at a world pose under `parent` and runs on_create/on_enable.
    /// A template whose data does not load gives an Error naming the file and path, and nothing is created.
    Result<SceneObject*> instantiate(const Template& t, Vec3 position, Quat rotation, SceneObject* parent = nullptr);
    /// Instantiates the template file templates/<name>.json.
    Result<SceneObject*> instantiate(std::string_view template_name, Vec3 position, Quat rotation,
                                     SceneObject* parent = nullptr);
    /// Copies of short-lived templates reused in place of new instances (object_pool.h).
    [[nodiscard]] ObjectPool& pool() { return *pool_; }
    /// Marks the object (and its children) for destruction at the end of the frame.
    void destroy(SceneObject& object);
    void destroy(Component& component);
    /// Keeps a root object alive across scene loads.
    void keep_across_scenes(SceneObject& object);

    [[nodiscard]] std::span<const std::unique_ptr<SceneObject>> roots() const { return roots_; }
    /// The first active object with this tag, in hierarchy order, or nullptr.
    [[nodiscard]] SceneObject* find_with_tag(std::string_view tag) const;
    /// Every active object with this tag, in hierarchy order.
    void find_all_with_tag(std::string_view tag, std::vector<SceneObject*>& out) const;
    /// The object at a path from the scene root ("main_menu/lobby/play"), inactive ones included.
    [[nodiscard]] SceneObject* find(std::string_view path) const;
    /// The first active T in the scene, in hierarchy order.
    template <typename T> [[nodiscard]] T* find_component() const;
    /// Every T in the scene in hierarchy order (a stable order); inactive objects only when asked.
    template <typename T> void find_components(std::vector<T*>& out, bool include_inactive = false) const;
    /// A T of exactly that type (not a subclass) for which `pred(const T&)` holds, inactive objects included, or
    /// nullptr; which one when several hold is not fixed. It walks no scene: the World keeps every component listed
    /// by its type, for lookups on hot paths (an event that names a character). `pred` must not create components.
    template <typename T, typename Pred> [[nodiscard]] T* find_component_of_type(Pred&& pred) const;

    // --- messages ---
    /// Delivers `arg` to every handler named `name` on the object's components; none is not an error.
    void send_message(SceneObject& object, std::string_view name, const std::any& arg = {});

    // --- scenes ---
    /// Loads scenes/<name>.json at the end of this frame, replacing the scene (kept objects stay).
    void load_scene(std::string name);
    /// Loads a scene at once; used at start-up and by tests. Raises the scene-loaded notification.
    Status load_scene_now(const std::string& name);
    [[nodiscard]] const std::string& scene_name() const { return scene_name_; }
    void on_scene_loaded(const Component& owner, SceneLoadedFn fn);

    // --- frames ---
    /// Runs one frame of `dt` unscaled seconds (see scene.h for the order). Input must be filled before.
    void step(float dt);
    /// Whether a window is there to capture (never headless).
    [[nodiscard]] bool can_capture_screen() const { return static_cast<bool>(capture_screen_); }
    /// Writes what the window shows to a PNG file; an Error when headless or when the file cannot be written.
    Status capture_screen(const std::string& path);

    // --- content errors ---
    /// A scene, template or designer value that does not hold: the program reports it and exits with status 1.
    void report_content_error(Error e);
    [[nodiscard]] const std::optional<Error>& content_error() const { return content_error_; }

private:
    friend class SceneObject;
    friend class SceneBuilder;
    friend class Component;
    friend class WorldAccess;
    friend class ObjectPool;

    void register_component(Component& c, bool has_frame, bool has_physics_step);
    void unregister_component(Component& c);
    [[nodiscard]] HandleTable& handles() { return handles_; }
    [[nodiscard]] ComponentArena& component_arena() { return arena_; }
    [[nodiscard]] TaskScheduler& tasks() { return *tasks_; }

    void run_starts();
    void fixed_steps();
    void frame_walk();
    void merge_pending();
    static constexpr std::uint32_t pending_mark = 0x80000000u;
    void end_of_frame();
    void destroy_now(SceneObject& object);
    /// Runs the last hooks of a tree already out of the scene, children first, and frees it.
    void destroy_detached(std::unique_ptr<SceneObject> owned);
    void destroy_component_now(Component& c);
    /// Runs a component's last hooks and takes it out of every list; its memory goes with its owner.
    void retire_component(Component& c);
    void compact_lists();
    void switch_scene(const std::string& name);
    void collect_tagged(std::string_view tag, std::vector<SceneObject*>* all, SceneObject** first) const;
    void collect_all(const std::type_info& type, bool (*match)(const Component&), bool include_inactive,
                     std::vector<Component*>& out, bool first_only) const;

    WorldDef def_;
    Log log_;
    Clock clock_;
    Random random_;
    InputState input_;
    HandleTable handles_;
    // Before every owner of components, so that it is destroyed after them.
    ComponentArena arena_;
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<Assets> assets_;
    std::unique_ptr<TaskScheduler> tasks_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<NavMesh> nav_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Ads> ads_;
    // The systems in the order they take part in a frame; ui_ and net_ point into them.
    std::vector<std::unique_ptr<WorldSystem>> systems_;
    Ui* ui_ = nullptr;
    NetClient* net_ = nullptr;
    std::function<void(World&)> before_frame_;
    ScreenCaptureFn capture_screen_;

    std::vector<std::unique_ptr<SceneObject>> roots_;
    std::unique_ptr<ObjectPool> pool_;
    /// Stands in for destroyed components in the per-frame lists until they are compacted; never runnable.
    Component hole_;
    std::vector<Component*> frame_list_;
    std::vector<Component*> frame_pending_;
    std::vector<Component*> physics_list_;
    std::vector<Component*> start_list_;
    /// Every registered component by its exact type; Component::type_slot_ is its place in its list.
    std::unordered_map<std::type_index, std::vector<Component*>> by_type_;
    std::vector<Handle> destroy_list_;
    std::vector<Handle> destroy_component_list_;
    std::vector<Handle> destroying_objects_;
    std::vector<Handle> destroying_components_;
    /// The objects of the trees being destroyed, children first; a hook that destroys another tree at once adds
    /// its own after them and takes them off again.
    std::vector<SceneObject*> tear_down_order_;
    bool lists_dirty_ = false;
    int walking_ = 0;
    std::string scene_name_;
    std::optional<std::string> pending_scene_;
    struct SceneSubscription
    {
        Handle owner;
        SceneLoadedFn fn;
    };
    std::vector<SceneSubscription> scene_subscriptions_;
    std::optional<Error> content_error_;
};

template <typename T> T* World::find_component() const
{
    std::vector<Component*> found;
    collect_all(typeid(T), &detail::is_a<T>, false, found, true);
    return found.empty() ? nullptr : dynamic_cast<T*>(found.front());
}

template <typename T, typename Pred> T* World::find_component_of_type(Pred&& pred) const
{
    auto it = by_type_.find(std::type_index(typeid(T)));
    if (it == by_type_.end())
        return nullptr;
    for (Component* c : it->second)
        // A component whose object is being torn down is out of the tree already, as a scene walk would see it.
        if (!c->destroying_ && !c->object().destroying_)
            if (T& t = static_cast<T&>(*c); pred(std::as_const(t)))
                return &t;
    return nullptr;
}

template <typename T> void World::find_components(std::vector<T*>& out, bool include_inactive) const
{
    std::vector<Component*> found;
    collect_all(typeid(T), &detail::is_a<T>, include_inactive, found, false);
    for (Component* c : found)
        out.push_back(dynamic_cast<T*>(c));
}

} // namespace platform
