// The World's internals that only the engine's own pieces use: the handle table behind every Ref, the systems
// that take part in the frame, and the hooks the program host installs. The game never includes this header (its
// folder is not on the game's include path).
#pragma once

#include "platform/registry.h"
#include "platform/world.h"

#include <functional>
#include <memory>

namespace platform
{

class WorldAccess
{
public:
    /// Makes a World with no systems; make_world adds them.
    static std::unique_ptr<World> make(WorldDef def, std::unique_ptr<Registry> registry)
    {
        return std::make_unique<World>(std::move(def), std::move(registry), WorldKey{});
    }

    [[nodiscard]] static HandleTable& handles(World& w) { return w.handles_; }
    [[nodiscard]] static ComponentArena& component_arena(World& w) { return w.arena_; }
    static void register_component(World& w, Component& c, bool has_frame, bool has_physics_step)
    {
        w.register_component(c, has_frame, has_physics_step);
    }

    /// Adds a system at the end of the frame order and gives it back.
    template <typename T> static T& install(World& w, std::unique_ptr<T> system)
    {
        T& ref = *system;
        w.systems_.push_back(std::move(system));
        return ref;
    }
    static void set_ui(World& w, Ui& ui) { w.ui_ = &ui; }
    static void set_net(World& w, NetClient& net) { w.net_ = &net; }

    /// The installed system of type T, or nullptr. A handful of systems: looked up when a component is made, not
    /// per frame.
    template <typename T> [[nodiscard]] static T* find_system(World& w)
    {
        for (const auto& s : w.systems_)
            if (auto* t = dynamic_cast<T*>(s.get()))
                return t;
        return nullptr;
    }

    /// Extra work at the start of every frame, before the systems: the window's events, a script's next line.
    static void set_before_frame(World& w, std::function<void(World&)> fn) { w.before_frame_ = std::move(fn); }
    static void set_screen_capture(World& w, ScreenCaptureFn fn) { w.capture_screen_ = std::move(fn); }
};

} // namespace platform
