// How one playing clip sounds: gains from its place, resampling into a block, its end, and the output limiter.
#pragma once

#include "platform/audio.h"

#include <span>

namespace platform::mixing
{

/// Left and right gain of a voice over one block.
struct Gains
{
    float left = 0;
    float right = 0;
};

/// Where a source is and how loud, as far as its gains depend on it.
struct Placement
{
    /// Linear gain before attenuation and pan (the source's volume times the master volume).
    float gain = 1;
    bool spatial = true;
    Vec3 place{};
    float min_distance = 1;
    float max_distance = 50;
};

/// Inverse-distance falloff: 1 up to min_distance, min_distance / d beyond, bent down to reach 0 exactly at
/// max_distance (metres).
[[nodiscard]] float attenuation(float d, float min_distance, float max_distance);

/// Distance attenuation and constant-power pan of `placement` heard from `listener`; a 2D placement plays centred
/// at its gain. left^2 + right^2 is the same all around the listener at one distance.
[[nodiscard]] Gains gains_for(const Placement& placement, const Listener& listener);

/// Clip samples a voice moves on per output frame.
[[nodiscard]] inline double step_of(const AudioClip& clip, float pitch, int mixer_rate)
{
    return static_cast<double>(pitch) * clip.sample_rate / mixer_rate;
}

/// Wraps a looping cursor (in clip samples) back into the clip; false when a non-looping one has reached `length`.
bool settle_cursor(double& cursor, double length, bool loop);

/// Adds `clip` from `cursor` on into the interleaved stereo block, resampled by `step` with linear interpolation,
/// its gains ramping linearly from `from` to `to` across the block. Moves `cursor` on; returns false when a
/// non-looping clip ran out within the block (the rest of the block is left as it was).
bool render(const AudioClip& clip, double& cursor, double step, bool loop, Gains from, Gains to, std::span<float> out);

/// The output limiter: |x| <= 0.9 passes untouched, louder sums bend smoothly toward 1 and never pass it, so a
/// pile of shots saturates instead of crackling.
[[nodiscard]] float soft_limit(float x);

} // namespace platform::mixing
