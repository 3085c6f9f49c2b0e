// The hooks that probe components ran, in order, for tests of the scene's life cycle.
#pragma once

#include "platform/scene.h"

#include <string>
#include <utility>
#include <vector>

namespace test
{

/// While one lives, probe components' notes ("object.hook") are kept in it; with none, notes are dropped.
class HookJournal
{
public:
    HookJournal() : previous_(active()) { active() = this; }
    ~HookJournal() { active() = previous_; }
    HookJournal(const HookJournal&) = delete;
    HookJournal& operator=(const HookJournal&) = delete;

    static void note(const platform::Component& c, const std::string& hook)
    {
        if (HookJournal* j = active())
            j->lines_.push_back(c.object().name() + "." + hook);
    }

    /// The notes so far; the journal starts empty again.
    std::vector<std::string> take() { return std::exchange(lines_, {}); }

private:
    // Probes are made by the registry, which passes them nothing: they reach the journal through this.
    static HookJournal*& active()
    {
        static HookJournal* current = nullptr;
        return current;
    }

    HookJournal* previous_;
    std::vector<std::string> lines_;
};

} // namespace test
