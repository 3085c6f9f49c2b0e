// The death cries: a sawtooth voice through moving formant filters, three ways.
#include "core/sounds/sounds.h"

#include <array>

namespace game::sounds
{

using platform::synth::Biquad;
using platform::synth::decay;
using platform::synth::glide;
using platform::synth::Noise;
using platform::synth::OnePole;
using platform::synth::Oscillator;
using platform::synth::render;
using platform::synth::sine_at;
using platform::synth::smoothstep;

namespace
{

struct Formant
{
    float hz, q, level;
};

// A cry is a sawtooth voice falling in pitch, with vibrato, breath and a growl, through three formant filters
// that move from one vowel to another.
struct CryShape
{
    float seconds = 0;
    float f0_from = 0, f0_to = 0, f0_glide = 0;
    float vibrato_hz = 0, vibrato_depth = 0;
    std::array<Formant, 3> vowel_from{}, vowel_to{};
    float vowel_glide = 0;
    float breath = 0;
    float growl_hz = 0, growl_depth = 0;
    float release_from = 0; // fraction of the length where the voice starts to fade
    float peak = 0;
};

std::vector<float> cry(const CryShape& c, Noise& noise, float rate)
{
    Oscillator glottis;
    std::array<Biquad, 3> formants;
    OnePole wander;
    wander.set_cutoff(6, rate);
    auto out = render(c.seconds, rate,
                      [&](float t)
                      {
                          // A slow random wander keeps the pitch from sounding like a machine.
                          float jitter = wander.lowpass(noise.white()) * 2.0f;
                          float f0 = glide(t, c.f0_from, c.f0_to, c.f0_glide) *
                                     (1.0f + c.vibrato_depth * sine_at(c.vibrato_hz, t) + jitter);
                          float growl = 1.0f + c.growl_depth * sine_at(c.growl_hz, t);
                          float source = glottis.saw(f0, rate) * growl + c.breath * noise.white();
                          float k = 1.0f - decay(t, c.vowel_glide);
                          float v = 0;
                          for (std::size_t i = 0; i < formants.size(); ++i)
                          {
                              const Formant& a = c.vowel_from[i];
                              const Formant& b = c.vowel_to[i];
                              formants[i].set_bandpass(a.hz + (b.hz - a.hz) * k, a.q + (b.q - a.q) * k, rate);
                              v += formants[i].process(source) * (a.level + (b.level - a.level) * k);
                          }
                          float env = smoothstep(0.0f, 0.05f, t) *
                                      (1.0f - smoothstep(c.release_from * c.seconds, c.seconds, t));
                          return v * env;
                      });
    synth::finish(out, rate, c.peak, 0.03f);
    return out;
}

// Formant centres, sharpness and levels of the vowels the cries move between.
using Vowel = std::array<Formant, 3>;
constexpr Vowel vowel_ah{{{800, 6, 1}, {1200, 8, 0.55f}, {2700, 10, 0.25f}}};
constexpr Vowel vowel_aw{{{700, 6, 1}, {1100, 8, 0.5f}, {2600, 10, 0.2f}}};
constexpr Vowel vowel_oh{{{500, 6, 1}, {900, 8, 0.5f}, {2500, 10, 0.2f}}};
constexpr Vowel vowel_uh{{{620, 6, 1}, {1150, 8, 0.45f}, {2450, 10, 0.2f}}};
constexpr Vowel vowel_er{{{650, 5, 1}, {1050, 7, 0.5f}, {2400, 9, 0.2f}}};
constexpr Vowel vowel_oo{{{450, 5, 1}, {800, 7, 0.45f}, {2300, 9, 0.15f}}};

constexpr CryShape cry_shapes[] = {
    // "Aargh": open vowel, long fall, growling.
    {.seconds = 0.9f,
     .f0_from = 340,
     .f0_to = 170,
     .f0_glide = 0.35f,
     .vibrato_hz = 6,
     .vibrato_depth = 0.025f,
     .vowel_from = vowel_ah,
     .vowel_to = vowel_aw,
     .vowel_glide = 0.4f,
     .breath = 0.15f,
     .growl_hz = 35,
     .growl_depth = 0.25f,
     .release_from = 0.55f,
     .peak = 0.8f},
    // "Oh-uh": higher, short, breathy.
    {.seconds = 0.6f,
     .f0_from = 440,
     .f0_to = 250,
     .f0_glide = 0.15f,
     .vibrato_hz = 7,
     .vibrato_depth = 0.03f,
     .vowel_from = vowel_oh,
     .vowel_to = vowel_uh,
     .vowel_glide = 0.2f,
     .breath = 0.25f,
     .growl_hz = 1,
     .growl_depth = 0.0f,
     .release_from = 0.45f,
     .peak = 0.8f},
    // "Urgh": low, rough, ending in breath.
    {.seconds = 1.0f,
     .f0_from = 210,
     .f0_to = 105,
     .f0_glide = 0.5f,
     .vibrato_hz = 5,
     .vibrato_depth = 0.02f,
     .vowel_from = vowel_er,
     .vowel_to = vowel_oo,
     .vowel_glide = 0.5f,
     .breath = 0.35f,
     .growl_hz = 28,
     .growl_depth = 0.4f,
     .release_from = 0.5f,
     .peak = 0.8f},
};

} // namespace

std::vector<float> death_1(Noise& noise, float rate)
{
    return cry(cry_shapes[0], noise, rate);
}

std::vector<float> death_2(Noise& noise, float rate)
{
    return cry(cry_shapes[1], noise, rate);
}

std::vector<float> death_3(Noise& noise, float rate)
{
    return cry(cry_shapes[2], noise, rate);
}

} // namespace game::sounds
