// The sounds of game events: pickups, healing, armour, money, footsteps, the practice target, the interface.
#include "core/sounds/sounds.h"

#include <algorithm>
#include <array>

namespace game::sounds
{

using platform::synth::attack_decay;
using platform::synth::Biquad;
using platform::synth::decay;
using platform::synth::glide;
using platform::synth::Noise;
using platform::synth::OnePole;
using platform::synth::Oscillator;
using platform::synth::Partial;
using platform::synth::render;
using platform::synth::ring;
using platform::synth::sine_at;

// The two clacks of a weapon being picked up and cocked.
std::vector<float> pickup_weapon(Noise& noise, float rate)
{
    // The layers of the second clack take t - second as their clock. It is negative for the first
    // 0.13 s, and nothing here gates it, so silence until then rests on how decay, ring and
    // sine_at combine for negative times.
    constexpr float second = 0.13f;
    const std::array<Partial, 3> first_ring{{{1850, 0.4f, 0.05f}, {3120, 0.25f, 0.03f}, {4400, 0.12f, 0.02f}}};
    const std::array<Partial, 3> second_ring{{{1320, 0.5f, 0.07f}, {2740, 0.3f, 0.04f}, {3900, 0.15f, 0.025f}}};
    Biquad high;
    high.set_bandpass(2600, 4.0f, rate);
    Biquad low;
    low.set_bandpass(1700, 4.0f, rate);
    auto out = render(0.5f, rate,
                      [&](float t)
                      {
                          float n = noise.white();
                          float clack = high.process(n) * decay(t, 0.005f) * 4.0f + ring(first_ring, t);
                          float cock = low.process(n) * decay(t - second, 0.006f) * 4.0f +
                                       ring(second_ring, t - second) +
                                       sine_at(140, t - second) * decay(t - second, 0.03f) * 0.4f;
                          return clack + cock;
                      });
    synth::finish(out, rate, 0.6f, 0.03f);
    return out;
}

// Rounds rattling into a pouch.
std::vector<float> pickup_ammo(Noise& noise, float rate)
{
    // Gaps of 55 ms and then 60 ms, with a softer middle hit, make the rattle uneven. Both arrays
    // share one index, so a new start needs a level too.
    constexpr std::array<float, 3> starts{0.0f, 0.055f, 0.115f};
    constexpr std::array<float, 3> levels{1.0f, 0.7f, 0.85f};
    const std::array<Partial, 2> ping{{{4200, 0.2f, 0.03f}, {5600, 0.1f, 0.02f}}};
    Biquad band;
    band.set_bandpass(3400, 3.0f, rate);
    auto out = render(0.32f, rate,
                      [&](float t)
                      {
                          // The filter holds state, so it runs once per sample, ahead of the loop;
                          // inside, it would step three times for each sample of sound. The hits
                          // only shape this shared noise with their own envelopes.
                          float n = band.process(noise.white());
                          float v = 0;
                          for (std::size_t i = 0; i < starts.size(); ++i)
                              v += levels[i] * (n * decay(t - starts[i], 0.008f) * 4.0f + ring(ping, t - starts[i]));
                          return v;
                      });
    synth::finish(out, rate, 0.55f, 0.03f);
    return out;
}

// A rising major arpeggio: the sound of health coming back.
std::vector<float> medkit(Noise&, float rate)
{
    // The frequencies stand near 1 : 1.26 : 1.5 : 2, a major chord closed by the octave. The noise
    // goes unused, but the parameter stays because recipes share one signature.
    constexpr std::array<float, 4> notes{523.25f, 659.25f, 783.99f, 1046.5f};
    constexpr float spacing = 0.09f;
    auto out = render(0.7f, rate,
                      [&](float t)
                      {
                          float v = 0;
                          for (std::size_t i = 0; i < notes.size(); ++i)
                          {
                              // Each note runs on its own clock: index 2 starts at 0.18 s and
                              // index 3 at 0.27 s, which leaves the last note 0.43 s of the 0.7 s
                              // clip for its longer decay.
                              float local = t - spacing * static_cast<float>(i);
                              float tau = i + 1 == notes.size() ? 0.25f : 0.12f;
                              float f = notes[i];
                              v += attack_decay(local, 0.006f, tau) *
                                   (sine_at(f, local) + 0.3f * sine_at(2 * f, local) + 0.1f * sine_at(3 * f, local));
                          }
                          return v;
                      });
    synth::finish(out, rate, 0.55f, 0.05f);
    return out;
}

// A plate clanking on, with a short rising tone for the protection it gives.
std::vector<float> armor(Noise& noise, float rate)
{
    const std::array<Partial, 5> clank{
        {{310, 1.0f, 0.22f}, {780, 0.6f, 0.15f}, {1330, 0.45f, 0.1f}, {2150, 0.3f, 0.07f}, {3420, 0.15f, 0.04f}}};
    OnePole thud;
    thud.set_cutoff(500, rate);
    Oscillator rise;
    auto out = render(0.65f, rate,
                      [&](float t)
                      {
                          float knock = thud.lowpass(noise.white()) * decay(t, 0.02f) * 2.0f;
                          // The pitch moves, so this uses an oscillator that carries its phase
                          // between samples, not sine_at, which works from absolute time. The
                          // glide starts at 0 but the envelope at 0.05 s, so the tone is already
                          // above 260 Hz when first heard.
                          float tone = rise.sine(glide(t, 260, 780, 0.15f), rate) *
                                       attack_decay(t - 0.05f, 0.04f, 0.18f) * 0.35f;
                          return ring(clank, t) + knock + tone;
                      });
    synth::finish(out, rate, 0.6f, 0.05f);
    return out;
}

// Two quick bright notes, a fourth apart: a coin.
std::vector<float> money(Noise&, float rate)
{
    constexpr float split = 0.075f;
    // 2637 Hz is the octave of the second note, 2 x 1318.51, and starts together with it.
    const std::array<Partial, 1> sparkle{{{2637, 0.15f, 0.08f}}};
    Oscillator tone;
    OnePole soften;
    soften.set_cutoff(5000, rate);
    auto out = render(0.55f, rate,
                      [&](float t)
                      {
                          bool first = t < split;
                          float f = first ? 987.77f : 1318.51f;
                          // The first note rises over 2 ms and then holds, for example 0.5 at 1 ms
                          // and 1 from 2 ms on. At 75 ms the second note's own attack takes over.
                          // One oscillator plays both, so only the pitch steps.
                          float env = first ? std::min(t / 0.002f, 1.0f) : attack_decay(t - split, 0.002f, 0.16f);
                          float v = soften.lowpass(tone.square(f, rate) * 0.5f) * env;
                          return v + ring(sparkle, t - split);
                      });
    synth::finish(out, rate, 0.5f, 0.05f);
    return out;
}

// Two steps, a heel thud with a little scuff each, spaced so the clip loops as an even running pace.
std::vector<float> footsteps_loop(Noise& noise, float rate)
{
    // Half the 0.8 s clip, so the gap across the loop point equals the gap inside it: steps fall
    // at 0, 0.4, 0.8 and 1.2 s. A new pace must change this and the render length together.
    constexpr float second = 0.4f;
    Biquad thud;
    Biquad scuff;
    scuff.set_bandpass(2500, 0.9f, rate);
    // Takes noise that is already filtered, because it is called twice per sample while each
    // filter may advance only once. The scuff trails the heel by 12 ms.
    auto step = [](float local, float level, float thud_noise, float scuff_noise)
    {
        return level * (thud_noise * attack_decay(local, 0.002f, 0.03f) * 3.0f +
                        sine_at(85, local) * attack_decay(local, 0.001f, 0.025f) * 0.5f +
                        scuff_noise * attack_decay(local - 0.012f, 0.004f, 0.025f) * 0.3f);
    };
    auto out = render(0.8f, rate,
                      [&](float t)
                      {
                          float n = noise.white();
                          // The second foot lands duller, at 330 Hz against 380, and softer, at
                          // 0.85, so the two steps differ.
                          thud.set_lowpass(t < second ? 380.0f : 330.0f, 0.7f, rate);
                          float low = thud.process(n);
                          float high = scuff.process(n);
                          return step(t, 1.0f, low, high) + step(t - second, 0.85f, low, high);
                      });
    synth::finish(out, rate, 0.45f, 0.02f);
    return out;
}

// A bright bell-like ding over a short knock: the practice target was hit.
std::vector<float> target_hit(Noise& noise, float rate)
{
    const std::array<Partial, 4> bell{
        {{1480, 1.0f, 0.16f}, {3020, 0.45f, 0.1f}, {4100, 0.3f, 0.06f}, {5350, 0.15f, 0.04f}}};
    OnePole knock;
    knock.set_cutoff(900, rate);
    auto out = render(0.4f, rate,
                      [&](float t)
                      {
                          return ring(bell, t) + knock.lowpass(noise.white()) * decay(t, 0.012f) * 2.0f +
                                 sine_at(220, t) * decay(t, 0.04f) * 0.3f;
                      });
    synth::finish(out, rate, 0.6f, 0.03f);
    return out;
}

// A very short burst of high-passed noise gives the click its edge, over a 1900 Hz tone and a
// quieter octave that fades twice as fast.
std::vector<float> ui_click(Noise& noise, float rate)
{
    OnePole edge;
    edge.set_cutoff(3000, rate);
    auto out = render(0.06f, rate,
                      [&](float t)
                      {
                          return edge.highpass(noise.white()) * decay(t, 0.0015f) * 0.6f +
                                 sine_at(1900, t) * decay(t, 0.01f) + sine_at(3800, t) * decay(t, 0.005f) * 0.3f;
                      });
    synth::finish(out, rate, 0.4f, 0.01f);
    return out;
}

// A dry, bright double tick: the local player's shot hit someone. Short, so rapid fire reads as a rattle of hits.
std::vector<float> hit_marker(Noise& noise, float rate)
{
    OnePole edge;
    edge.set_cutoff(4000, rate);
    auto out = render(0.09f, rate,
                      [&](float t)
                      {
                          float tick = sine_at(2600, t) * decay(t, 0.012f) + sine_at(5200, t) * decay(t, 0.006f) * 0.4f;
                          // The phase runs on t, not on the time since this tick began. It still
                          // starts at a zero crossing because 3400 x 0.035 is 119 whole cycles;
                          // another pitch or start time could open mid-cycle with a jump.
                          float second = t > 0.035f ? sine_at(3400, t) * decay(t - 0.035f, 0.01f) * 0.7f : 0.0f;
                          return tick + second + edge.highpass(noise.white()) * decay(t, 0.002f) * 0.5f;
                      });
    synth::finish(out, rate, 0.5f, 0.008f);
    return out;
}

} // namespace game::sounds
