// How one playing clip sounds: gains from its place, resampling into a block, its end, and the output limiter.
#include "voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::mixing
{

namespace
{

// A cursor this close below the end counts as at the end, so that advancing by seconds and mixing the same number
// of frames agree although one multiplies and the other adds step by step.
constexpr double end_tolerance = 1e-7;

} // namespace

float attenuation(float d, float min_distance, float max_distance)
{
    if (d <= min_distance)
        return 1.0f;
    if (d >= max_distance)
        return 0.0f;
    float t = (d - min_distance) / (max_distance - min_distance);
    return (min_distance / d) * (1.0f - t * t);
}

Gains gains_for(const Placement& p, const Listener& listener)
{
    constexpr float quarter_pi = std::numbers::pi_v<float> / 4.0f;
    float gain = p.gain;
    float pan = 0;
    if (p.spatial)
    {
        Vec3 to_source = p.place - listener.position;
        float d = length(to_source);
        gain *= attenuation(d, p.min_distance, p.max_distance);
        Vec3 right = normalized(cross(normalized(listener.up), normalized(listener.forward)));
        if (d > 1e-6f)
            pan = dot(to_source / d, right);
        // A source nearer than min_distance surrounds the listener, so its pan narrows toward the centre.
        pan *= clamp01(d / p.min_distance);
        pan = std::clamp(pan, -1.0f, 1.0f);
    }
    float angle = (pan + 1.0f) * quarter_pi;
    // cos(pi / 2) in float is a hair below zero; a hard-panned source must not leak inverted into the far side.
    return {gain * std::max(std::cos(angle), 0.0f), gain * std::max(std::sin(angle), 0.0f)};
}

bool settle_cursor(double& cursor, double length, bool loop)
{
    if (cursor < length - end_tolerance)
        return true;
    if (!loop || length <= 0)
        return false;
    cursor = std::fmod(cursor, length);
    if (cursor >= length - end_tolerance)
        cursor = 0;
    return true;
}

bool render(const AudioClip& clip, double& cursor, double step, bool loop, Gains from, Gains to, std::span<float> out)
{
    const float* samples = clip.samples.data();
    const std::size_t n = clip.samples.size();
    const double length = static_cast<double>(n);
    const std::size_t frames = out.size() / 2;
    if (n == 0)
        return false;
    const float ramp = frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f;
    const float dl = (to.left - from.left) * ramp;
    const float dr = (to.right - from.right) * ramp;
    const std::size_t last = n - 1;
    double c = cursor;
    std::size_t f = 0;
    while (f < frames)
    {
        if (!settle_cursor(c, length, loop))
        {
            cursor = c;
            return false;
        }
        // Most frames lie where both neighbours are inside the clip: render those in a run without the checks the
        // clip's end needs. The index is clamped because rounding may put a cursor onto `last`.
        std::size_t run = 0;
        if (c < static_cast<double>(last))
            run = std::min(frames - f, static_cast<std::size_t>(std::ceil((static_cast<double>(last) - c) / step)));
        // Each frame's cursor comes from the run's start, not from the frame before, so frames do not wait on one
        // another; signed integers keep the conversions to and from double single instructions.
        const double base = c;
        const auto top = static_cast<std::int64_t>(last) - 1;
        const auto first = static_cast<std::int64_t>(f);
        for (std::int64_t j = 0; j < static_cast<std::int64_t>(run); ++j)
        {
            const double at = base + step * static_cast<double>(j);
            const std::int64_t i = std::min(static_cast<std::int64_t>(at), top);
            const float frac = static_cast<float>(at - static_cast<double>(i));
            const float a = samples[i];
            const float x = a + (samples[i + 1] - a) * frac;
            const float k = static_cast<float>(first + j + 1);
            out[2 * (first + j)] += x * (from.left + dl * k);
            out[2 * (first + j) + 1] += x * (from.right + dr * k);
        }
        f += run;
        c = base + step * static_cast<double>(run);
        if (f >= frames)
            break;
        if (!settle_cursor(c, length, loop))
        {
            cursor = c;
            return false;
        }
        // The last sample: its right neighbour is the loop's start or silence.
        const auto i = static_cast<std::size_t>(c);
        const float frac = static_cast<float>(c - static_cast<double>(i));
        const float a = samples[i];
        const float b = i + 1 < n ? samples[i + 1] : (loop ? samples[0] : 0.0f);
        const float k = static_cast<float>(f + 1);
        const float x = a + (b - a) * frac;
        out[2 * f] += x * (from.left + dl * k);
        out[2 * f + 1] += x * (from.right + dr * k);
        c += step;
        ++f;
    }
    cursor = c;
    return settle_cursor(cursor, length, loop);
}

float soft_limit(float x)
{
    float a = std::fabs(x);
    if (a <= 0.9f)
        return x;
    return std::copysign(std::min(0.9f + 0.1f * std::tanh((a - 0.9f) / 0.1f), 1.0f), x);
}

} // namespace platform::mixing
