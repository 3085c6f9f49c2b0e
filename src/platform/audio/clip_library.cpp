// Clips by name, the game's own set synthesised at start-up, and the shared handle every clip is made into.
#include "platform/audio.h"

#include "sounds.h"

#include <algorithm>

namespace platform
{

namespace
{
struct NamedRecipe
{
    const char* name;
    sounds::Recipe make;
};

constexpr NamedRecipe game_recipes[] = {
    {"shot_gun", sounds::shot_gun},
    {"shot_machinegun", sounds::shot_machinegun},
    {"shot_shotgun", sounds::shot_shotgun},
    {"shot_bazooka", sounds::shot_bazooka},
    {"explosion", sounds::explosion},
    {"pickup_weapon", sounds::pickup_weapon},
    {"pickup_ammo", sounds::pickup_ammo},
    {"medkit", sounds::medkit},
    {"armor", sounds::armor},
    {"money", sounds::money},
    {"death_1", sounds::death_1},
    {"death_2", sounds::death_2},
    {"death_3", sounds::death_3},
    {"footsteps_loop", sounds::footsteps_loop},
    {"target_hit", sounds::target_hit},
    {"ui_click", sounds::ui_click},
};

template <typename Clips> auto by_name(Clips& clips, std::string_view name)
{
    return std::lower_bound(clips.begin(), clips.end(), name,
                            [](const ClipHandle& c, std::string_view n) { return c->name.compare(n) < 0; });
}
} // namespace

ClipHandle make_clip(std::string name, std::vector<float> samples, int sample_rate)
{
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->sample_rate = sample_rate > 0 ? sample_rate : default_sample_rate;
    clip->samples = std::move(samples);
    return clip;
}

ClipLibrary ClipLibrary::synthesised(int sample_rate)
{
    const int rate = sample_rate > 0 ? sample_rate : default_sample_rate;
    ClipLibrary library;
    for (const NamedRecipe& r : game_recipes)
    {
        // Each clip draws its noise from a generator seeded by its own name, so adding or reordering clips never
        // changes another one's sound.
        synth::Noise noise(synth::seed_of(r.name));
        library.add(make_clip(r.name, r.make(noise, static_cast<float>(rate)), rate));
    }
    return library;
}

void ClipLibrary::add(ClipHandle clip)
{
    if (!clip)
        return;
    auto it = by_name(clips_, clip->name);
    if (it != clips_.end() && (*it)->name == clip->name)
        *it = std::move(clip);
    else
        clips_.insert(it, std::move(clip));
}

ClipHandle ClipLibrary::find(std::string_view name) const
{
    auto it = by_name(clips_, name);
    return it != clips_.end() && (*it)->name == name ? *it : nullptr;
}

std::vector<std::string> ClipLibrary::names() const
{
    std::vector<std::string> out;
    out.reserve(clips_.size());
    for (const ClipHandle& c : clips_)
        out.push_back(c->name);
    return out;
}

} // namespace platform
