// The weapons' sounds: three gunshots from one model, the rocket launch and the explosion.
#include "core/sounds/sounds.h"

namespace game::sounds
{

using platform::synth::attack_decay;
using platform::synth::Biquad;
using platform::synth::decay;
using platform::synth::glide;
using platform::synth::Noise;
using platform::synth::OnePole;
using platform::synth::Oscillator;
using platform::synth::render;

namespace
{

// A gunshot is a bright crack, a low-passed blast whose cutoff falls, a low punch that drops in pitch and a dull
// room tail; the three bullet guns differ only in these numbers.
struct ShotShape
{
    // Times are in seconds, pitches and cutoffs in hertz. Designated initialisers must keep the
    // order of these fields, and a level left out stays 0, which silences its layer.
    float seconds = 0;
    float crack_tau = 0, crack_level = 0;
    // The blast has no level of its own: gunshot gives it a fixed factor of 2, and the crack,
    // punch and tail levels are weighed against that.
    float blast_cutoff_from = 0, blast_cutoff_to = 0, blast_cutoff_tau = 0, blast_tau = 0;
    float punch_from = 0, punch_to = 0, punch_glide = 0, punch_tau = 0, punch_level = 0;
    float tail_cutoff = 0, tail_tau = 0, tail_level = 0;
    float peak = 0;
};

// Adds the four layers sample by sample and hands the sum to finish with the shape's peak. The
// filters and the oscillator are locals that carry state between samples, so each call starts a
// fresh shot.
std::vector<float> gunshot(const ShotShape& s, Noise& noise, float rate)
{
    OnePole crack_filter;
    crack_filter.set_cutoff(2500, rate);
    OnePole tail_filter;
    tail_filter.set_cutoff(s.tail_cutoff, rate);
    Biquad blast_filter;
    Oscillator punch;
    auto out = render(s.seconds, rate,
                      [&](float t)
                      {
                          // Crack, blast and tail filter the same noise sample, so they move
                          // together as one bang, and gunshot draws from the seeded noise once per
                          // sample whatever the shape.
                          float n = noise.white();
                          float crack = crack_filter.highpass(n) * decay(t, s.crack_tau) * s.crack_level;
                          // The cutoff is set before the sample is processed so that the filter
                          // follows the fall, for the gun from 5000 towards 700 Hz. This is what
                          // dulls the blast as it fades.
                          blast_filter.set_lowpass(glide(t, s.blast_cutoff_from, s.blast_cutoff_to, s.blast_cutoff_tau),
                                                   0.8f, rate);
                          float blast = blast_filter.process(n) * attack_decay(t, 0.0008f, s.blast_tau) * 2.0f;
                          float low = punch.sine(glide(t, s.punch_from, s.punch_to, s.punch_glide), rate) *
                                      attack_decay(t, 0.001f, s.punch_tau) * s.punch_level;
                          float tail = tail_filter.lowpass(n) * attack_decay(t, 0.01f, s.tail_tau) * s.tail_level;
                          return crack + blast + low + tail;
                      });
    synth::finish(out, rate, s.peak, 0.02f);
    return out;
}

constexpr ShotShape gun_shape{.seconds = 0.4f,
                              .crack_tau = 0.006f,
                              .crack_level = 0.6f,
                              .blast_cutoff_from = 5000,
                              .blast_cutoff_to = 700,
                              .blast_cutoff_tau = 0.03f,
                              .blast_tau = 0.05f,
                              .punch_from = 170,
                              .punch_to = 60,
                              .punch_glide = 0.02f,
                              .punch_tau = 0.045f,
                              .punch_level = 0.7f,
                              .tail_cutoff = 900,
                              .tail_tau = 0.12f,
                              .tail_level = 1.2f,
                              .peak = 0.85f};
// Each time constant is shorter than the gun's and each cutoff and pitch higher, which makes a
// tighter, brighter shot.
constexpr ShotShape machinegun_shape{.seconds = 0.28f,
                                     .crack_tau = 0.004f,
                                     .crack_level = 0.7f,
                                     .blast_cutoff_from = 6500,
                                     .blast_cutoff_to = 1200,
                                     .blast_cutoff_tau = 0.02f,
                                     .blast_tau = 0.03f,
                                     .punch_from = 210,
                                     .punch_to = 80,
                                     .punch_glide = 0.015f,
                                     .punch_tau = 0.03f,
                                     .punch_level = 0.5f,
                                     .tail_cutoff = 1200,
                                     .tail_tau = 0.07f,
                                     .tail_level = 0.8f,
                                     .peak = 0.8f};
// The opposite direction from the machine gun: longer time constants, lower cutoffs and pitches,
// and stronger crack, punch and tail than the gun, with the highest peak of the three.
constexpr ShotShape shotgun_shape{.seconds = 0.75f,
                                  .crack_tau = 0.01f,
                                  .crack_level = 0.8f,
                                  .blast_cutoff_from = 3500,
                                  .blast_cutoff_to = 450,
                                  .blast_cutoff_tau = 0.06f,
                                  .blast_tau = 0.09f,
                                  .punch_from = 120,
                                  .punch_to = 40,
                                  .punch_glide = 0.04f,
                                  .punch_tau = 0.09f,
                                  .punch_level = 1.0f,
                                  .tail_cutoff = 700,
                                  .tail_tau = 0.22f,
                                  .tail_level = 1.6f,
                                  .peak = 0.95f};

} // namespace

std::vector<float> shot_gun(Noise& noise, float rate)
{
    return gunshot(gun_shape, noise, rate);
}

std::vector<float> shot_machinegun(Noise& noise, float rate)
{
    return gunshot(machinegun_shape, noise, rate);
}

std::vector<float> shot_shotgun(Noise& noise, float rate)
{
    return gunshot(shotgun_shape, noise, rate);
}

// The crack and the low punch mark the firing itself; whoosh and hiss swell over 40 to 50 ms and
// carry on behind them.
std::vector<float> shot_bazooka(Noise& noise, float rate)
{
    OnePole crack_filter;
    crack_filter.set_cutoff(3000, rate);
    Biquad whoosh_filter;
    Oscillator punch;
    auto out = render(1.1f, rate,
                      [&](float t)
                      {
                          float n = noise.white();
                          float crack = crack_filter.highpass(n) * decay(t, 0.01f) * 0.4f;
                          float low = punch.sine(glide(t, 90, 35, 0.05f), rate) * attack_decay(t, 0.002f, 0.12f);
                          // The rocket leaving: band-passed noise whose centre rises as it speeds away.
                          whoosh_filter.set_bandpass(glide(t, 350, 1800, 0.35f), 1.2f, rate);
                          float whoosh = whoosh_filter.process(n) * attack_decay(t, 0.04f, 0.45f) * 2.5f;
                          float hiss = crack_filter.highpass(n) * attack_decay(t, 0.05f, 0.3f) * 0.12f;
                          return crack + low + whoosh + hiss;
                      });
    synth::finish(out, rate, 0.9f, 0.1f);
    return out;
}

std::vector<float> explosion(Noise& noise, float rate)
{
    OnePole boom_a;
    OnePole boom_b;
    OnePole rumble;
    // The rumble and debris filters keep one setting, so they are set once here. The two boom
    // filters follow a moving cutoff and are set for each sample.
    rumble.set_cutoff(250, rate);
    Biquad debris;
    debris.set_bandpass(2500, 2.0f, rate);
    Oscillator sub;
    auto out = render(2.2f, rate,
                      [&](float t)
                      {
                          float n = noise.white();
                          // Worked out once so that both boom filters share it. Two one-pole
                          // low-passes in series cut the highs twice as steeply as one, 12 dB per
                          // octave instead of 6.
                          float cutoff = glide(t, 1800, 150, 0.18f);
                          boom_a.set_cutoff(cutoff, rate);
                          boom_b.set_cutoff(cutoff, rate);
                          float boom = boom_b.lowpass(boom_a.lowpass(n)) * attack_decay(t, 0.005f, 0.55f) * 3.0f;
                          float low = sub.sine(glide(t, 65, 28, 0.3f), rate) * attack_decay(t, 0.004f, 0.4f) * 1.2f;
                          // Sparse impulses ringing in a band read as debris crackling after the blast.
                          float impulse = noise.uniform() < 0.004f * decay(t, 0.35f) ? noise.white() * 4.0f : 0.0f;
                          // Runs on every sample, mostly with 0 as input, because the ringing
                          // after an impulse comes from the filter's own state. The impulse chance
                          // is tested per sample, so it scales with the rate: 0.004 at 48000
                          // samples a second means about 192 impulses a second, thinning as the
                          // decay falls.
                          float crackle = debris.process(impulse);
                          // Slower to rise and to fade than the boom, 0.05 and 1.0 against 0.005
                          // and 0.55, so the rumble outlasts it.
                          float tail = rumble.lowpass(n) * attack_decay(t, 0.05f, 1.0f) * 2.0f;
                          return boom + low + crackle + tail;
                      });
    synth::finish(out, rate, 0.95f, 0.2f);
    return out;
}

} // namespace game::sounds
