// The recipes of the game's synthesised clips: each makes mono samples at a rate from its own seeded noise.
#pragma once

#include "platform/synth.h"

#include <vector>

namespace game::sounds
{

namespace synth = platform::synth;

/// Signature of every recipe: samples at `rate` frames per second, finished (peak <= 1, faded at both ends).
using Recipe = std::vector<float> (*)(synth::Noise& noise, float rate);

// weapon_sounds.cpp
std::vector<float> shot_gun(synth::Noise& noise, float rate);
std::vector<float> shot_machinegun(synth::Noise& noise, float rate);
std::vector<float> shot_shotgun(synth::Noise& noise, float rate);
std::vector<float> shot_bazooka(synth::Noise& noise, float rate);
std::vector<float> explosion(synth::Noise& noise, float rate);

// cry_sounds.cpp
std::vector<float> death_1(synth::Noise& noise, float rate);
std::vector<float> death_2(synth::Noise& noise, float rate);
std::vector<float> death_3(synth::Noise& noise, float rate);

// event_sounds.cpp
std::vector<float> pickup_weapon(synth::Noise& noise, float rate);
std::vector<float> pickup_ammo(synth::Noise& noise, float rate);
std::vector<float> medkit(synth::Noise& noise, float rate);
std::vector<float> armor(synth::Noise& noise, float rate);
std::vector<float> money(synth::Noise& noise, float rate);
std::vector<float> footsteps_loop(synth::Noise& noise, float rate);
std::vector<float> target_hit(synth::Noise& noise, float rate);
std::vector<float> ui_click(synth::Noise& noise, float rate);
std::vector<float> hit_marker(synth::Noise& noise, float rate);

} // namespace game::sounds
