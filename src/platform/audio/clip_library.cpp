// Clips by name, synthesised from recipes at start-up, and the shared handle every clip is made into.
#include "platform/audio.h"

#include "platform/synth.h"

#include <algorithm>

namespace platform
{

namespace
{
// Clips sit in one vector sorted by name, so a lookup is a binary search. Adding and finding share
// by_name, which gives the first clip whose name is not less than the wanted one; each caller must
// still check for the end and for equality. Synthesis sends every recipe's samples through
// make_clip and then add.
template <typename Clips> auto by_name(Clips& clips, std::string_view name)
{
    return std::lower_bound(clips.begin(), clips.end(), name,
                            [](const ClipHandle& c, std::string_view n) { return c->name.compare(n) < 0; });
}
} // namespace

ClipHandle make_clip(std::string name, std::vector<float> samples, int sample_rate)
{
    // Filled through a non-const pointer; the returned ClipHandle is read-only.
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->sample_rate = sample_rate > 0 ? sample_rate : default_sample_rate;
    clip->samples = std::move(samples);
    return clip;
}

ClipLibrary ClipLibrary::synthesise(std::span<const ClipRecipe> recipes, int sample_rate)
{
    // Settled before the loop because the recipes compute with the rate too, not only make_clip.
    const int rate = sample_rate > 0 ? sample_rate : default_sample_rate;
    ClipLibrary library;
    for (const ClipRecipe& r : recipes)
    {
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
    // With "hit" and "step" held, "jump" lands on "step" and is inserted before it, which keeps
    // the order.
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
