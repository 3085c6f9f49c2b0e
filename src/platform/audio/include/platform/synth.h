// Building blocks of the procedural clips: seeded noise, simple filters, envelopes, oscillators and finishing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::synth
{

/// Seed derived from a clip's name, so that each clip has noise of its own that is the same on every run.
[[nodiscard]] std::uint64_t seed_of(std::string_view name);

/// Deterministic white noise (xorshift64*).
class Noise
{
public:
    explicit Noise(std::uint64_t seed);
    /// Uniform in [-1, 1).
    float white();
    /// Uniform in [0, 1).
    float uniform();

private:
    std::uint64_t state_;
};

/// One-pole low-pass; its high-pass is what the low-pass leaves out.
class OnePole
{
public:
    /// Cutoff in Hz at `rate` frames per second.
    void set_cutoff(float hz, float rate);
    float lowpass(float x);
    float highpass(float x) { return x - lowpass(x); }

private:
    float a_ = 1;
    float y_ = 0;
};

/// Second-order filter (the usual cookbook forms); coefficients may change every sample for sweeps.
class Biquad
{
public:
    void set_lowpass(float hz, float q, float rate);
    /// Band-pass with 0 dB gain at the centre.
    void set_bandpass(float hz, float q, float rate);
    float process(float x);

private:
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

/// Phase-accumulating oscillator; the frequency may change every sample.
class Oscillator
{
public:
    float sine(float hz, float rate);
    /// Band-limited sawtooth (polyBLEP) in [-1, 1].
    float saw(float hz, float rate);
    /// Square built from its odd harmonics below 0.45 of the rate, so it does not alias.
    float square(float hz, float rate);

private:
    double phase_ = 0; // in cycles, [0, 1)
    void step(float hz, float rate);
};

/// exp(-t / tau) from t = 0 on, 0 before.
[[nodiscard]] float decay(float t, float tau);
/// Linear rise over `attack` seconds, then exp(-(t - attack) / tau); 0 before t = 0.
[[nodiscard]] float attack_decay(float t, float attack, float tau);
/// Exponential approach from `from` to `to` with time constant `tau`.
[[nodiscard]] float glide(float t, float from, float to, float tau);
/// 0 below `edge0`, 1 above `edge1`, smooth between.
[[nodiscard]] float smoothstep(float edge0, float edge1, float x);
/// sin(2 pi hz t) as a float, for partials of fixed frequency.
[[nodiscard]] float sine_at(float hz, float t);

/// A fixed-frequency partial of a struck or plucked sound.
struct Partial
{
    float hz = 0;
    float level = 0;
    float tau = 0;
};
/// Sum of the partials struck at t = 0.
[[nodiscard]] float ring(std::span<const Partial> partials, float t);

/// Makes `seconds` of sound by calling `sample(t)` for each frame time t.
template <typename F> std::vector<float> render(float seconds, float rate, F&& sample)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = sample(static_cast<float>(i) / rate);
    return out;
}

/// Removes DC, fades the first millisecond in and the last `fade_out` seconds out, and scales to a peak of `peak`
/// (<= 1). Silence stays silence.
void finish(std::vector<float>& samples, float rate, float peak, float fade_out);

} // namespace platform::synth
