// Building blocks of the procedural clips: seeded noise, simple filters, envelopes, oscillators and finishing.
#include "platform/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::synth
{

namespace
{
// Generates and shapes sound one sample at a time. The noise, filter and oscillator methods keep
// state between calls, so each object serves one signal and is called once per sample, in order.
// The envelopes, sine_at and ring depend only on their arguments and can be evaluated at any time
// t in seconds. A finished buffer goes through finish last, which filters it, fades its ends and
// sets its peak.
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
}

// FNV-1a over the bytes of the name, so the same name gives the same noise on every run. Zero is
// swapped for 1 because a zero state would make Noise repeat zero forever.
std::uint64_t seed_of(std::string_view name)
{
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name)
    {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h != 0 ? h : 1;
}

Noise::Noise(std::uint64_t seed) : state_(seed != 0 ? seed : 1) {}

float Noise::uniform()
{
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    std::uint64_t r = state_ * 2685821657736338717ull;
    // The top 24 bits fit a float exactly, so the result stays in [0, 1): the largest is 16777215
    // / 16777216 and never rounds up to 1.
    return static_cast<float>(r >> 40) / static_cast<float>(1u << 24);
}

float Noise::white()
{
    return uniform() * 2.0f - 1.0f;
}

void OnePole::set_cutoff(float hz, float rate)
{
    a_ = 1.0f - std::exp(-two_pi * std::clamp(hz, 1.0f, rate * 0.49f) / rate);
}

float OnePole::lowpass(float x)
{
    y_ += a_ * (x - y_);
    return y_;
}

void Biquad::set_lowpass(float hz, float q, float rate)
{
    // The clamp keeps w below pi, where sin(w) and so alpha stay positive for a positive q. Only
    // coefficients change here, not the history, so the cutoff can move while a sound runs.
    float w = two_pi * std::clamp(hz, 10.0f, rate * 0.45f) / rate;
    float alpha = std::sin(w) / (2.0f * q);
    float c = std::cos(w);
    float a0 = 1.0f + alpha;
    b0_ = (1.0f - c) * 0.5f / a0;
    b1_ = (1.0f - c) / a0;
    b2_ = b0_;
    a1_ = -2.0f * c / a0;
    a2_ = (1.0f - alpha) / a0;
}

void Biquad::set_bandpass(float hz, float q, float rate)
{
    float w = two_pi * std::clamp(hz, 10.0f, rate * 0.45f) / rate;
    float alpha = std::sin(w) / (2.0f * q);
    float a0 = 1.0f + alpha;
    // The b terms sum to zero, which blocks a constant input, and the gain at hz itself is 1.
    b0_ = alpha / a0;
    b1_ = 0;
    b2_ = -alpha / a0;
    a1_ = -2.0f * std::cos(w) / a0;
    a2_ = (1.0f - alpha) / a0;
}

float Biquad::process(float x)
{
    float y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    // The older value moves first; the other order would lose it.
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
}

void Oscillator::step(float hz, float rate)
{
    phase_ += static_cast<double>(hz) / rate;
    phase_ -= std::floor(phase_);
}

float Oscillator::sine(float hz, float rate)
{
    float v = std::sin(two_pi * static_cast<float>(phase_));
    step(hz, rate);
    return v;
}

float Oscillator::saw(float hz, float rate)
{
    float t = static_cast<float>(phase_);
    float dt = hz / rate;
    float v = 2.0f * t - 1.0f;
    // Rounds off the jump at the wrap; a naive saw would alias loudly at the pitches of a voice.
    if (t < dt)
    {
        float u = t / dt;
        // At t = 0 the naive value -1 is corrected by +1 to 0, and the correction fades to nothing
        // at t = dt. The branch below mirrors this before the wrap.
        v -= u + u - u * u - 1.0f;
    }
    else if (t > 1.0f - dt)
    {
        float u = (t - 1.0f) / dt;
        v -= u * u + u + u + 1.0f;
    }
    step(hz, rate);
    return v;
}

float Oscillator::square(float hz, float rate)
{
    float x = two_pi * static_cast<float>(phase_);
    float v = 0;
    // Sums only odd harmonics under 0.45 of the rate, so none alias: 1000 Hz at 48000 stops after
    // k = 21.
    for (int k = 1; static_cast<float>(k) * hz < rate * 0.45f; k += 2)
        v += std::sin(static_cast<float>(k) * x) / static_cast<float>(k);
    step(hz, rate);
    return v * (4.0f / std::numbers::pi_v<float>);
}

float decay(float t, float tau)
{
    return t < 0 ? 0.0f : std::exp(-t / tau);
}

float attack_decay(float t, float attack, float tau)
{
    if (t < 0)
        return 0.0f;
    // With an attack of 0 this branch is never taken, so nothing is divided by zero.
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / tau);
}

float glide(float t, float from, float to, float tau)
{
    return to + (from - to) * std::exp(-std::max(t, 0.0f) / tau);
}

float smoothstep(float edge0, float edge1, float x)
{
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float sine_at(float hz, float t)
{
    // Reduce the phase in double so long clips keep their pitch.
    double cycles = static_cast<double>(hz) * t;
    return std::sin(two_pi * static_cast<float>(cycles - std::floor(cycles)));
}

float ring(std::span<const Partial> partials, float t)
{
    if (t < 0)
        return 0.0f;
    float v = 0;
    for (const Partial& p : partials)
        v += p.level * decay(t, p.tau) * sine_at(p.hz, t);
    return v;
}

void finish(std::vector<float>& samples, float rate, float peak, float fade_out)
{
    if (samples.empty())
        return;
    OnePole dc;
    dc.set_cutoff(20.0f, rate);
    for (float& x : samples)
        x = dc.highpass(x);
    const auto n = samples.size();
    const auto fade_in_frames = std::min(n, static_cast<std::size_t>(rate * 0.001f));
    for (std::size_t i = 0; i < fade_in_frames; ++i)
        samples[i] *= static_cast<float>(i) / static_cast<float>(fade_in_frames);
    // Fades follow the filter so that its output cannot lift the ends again, and the peak is
    // measured after both.
    const auto fade_out_frames = std::min(n, static_cast<std::size_t>(rate * fade_out));
    for (std::size_t i = 0; i < fade_out_frames; ++i)
        samples[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade_out_frames);
    float loudest = 0;
    for (float x : samples)
        loudest = std::max(loudest, std::fabs(x));
    // Silence would divide by zero below, so such a buffer stays as it is.
    if (loudest <= 0 || !std::isfinite(loudest))
        return;
    const float scale = std::min(peak, 1.0f) / loudest;
    for (float& x : samples)
        x = std::clamp(x * scale, -1.0f, 1.0f);
}

} // namespace platform::synth
