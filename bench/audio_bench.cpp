// Cost of sound: one 10 ms block of N playing sources against a bare sum of N buffers, the silent path, start-up.
#include "core/sounds/clip_catalogue.h"

#include "platform/audio.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using namespace platform;

constexpr std::size_t block_frames = 441; // 10 ms at 44100 Hz

// N spatial sources around the listener, each looping a game clip at its own pitch, with a one-shot on every
// fourth: what a busy match sounds like.
std::vector<SourceId> fill(Mixer& mixer, const ClipLibrary& library, int sources)
{
    std::vector<SourceId> ids;
    auto names = library.names();
    for (int i = 0; i < sources; ++i)
    {
        float angle = static_cast<float>(i) * 0.7f;
        float distance = 2.0f + static_cast<float>(i % 8) * 3.0f;
        SourceId s = mixer.create_source({.clip = library.find(names[i % names.size()]),
                                          .pitch = 0.8f + 0.05f * static_cast<float>(i % 9),
                                          .loop = true,
                                          .position = {distance * std::sin(angle), 0, distance * std::cos(angle)},
                                          .play = true});
        if (i % 4 == 0)
            mixer.play_one_shot(s, library.find("shot_machinegun"));
        ids.push_back(s);
    }
    return ids;
}

void BM_MixBlock(benchmark::State& state)
{
    const auto library = ClipLibrary::synthesise(game::game_clip_recipes());
    Mixer mixer;
    auto ids = fill(mixer, library, static_cast<int>(state.range(0)));
    ClipHandle shot = library.find("shot_machinegun");
    std::vector<float> out(2 * block_frames);
    std::size_t block = 0;
    for (auto _ : state)
    {
        // Keeps shots coming at a machine gun's pace, so one-shots stay part of the steady load.
        if (++block % 10 == 0)
            mixer.play_one_shot(ids[block / 10 % ids.size()], shot);
        mixer.mix(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(0.01 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(8)->Arg(32);

// The limit: N mono buffers summed into stereo with fixed gains; no resampling, panning, ramps or bookkeeping.
void BM_BareSum(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::vector<float>> buffers(n, std::vector<float>(block_frames, 0.25f));
    std::vector<float> out(2 * block_frames);
    for (auto _ : state)
    {
        std::fill(out.begin(), out.end(), 0.0f);
        for (std::size_t b = 0; b < n; ++b)
        {
            const float gl = 0.6f + 0.001f * static_cast<float>(b);
            const float gr = 0.8f - 0.001f * static_cast<float>(b);
            const float* in = buffers[b].data();
            for (std::size_t f = 0; f < block_frames; ++f)
            {
                out[2 * f] += in[f] * gl;
                out[2 * f + 1] += in[f] * gr;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BareSum)->Arg(1)->Arg(8)->Arg(32);

// The headless path: the same sources moved on by 10 ms without producing samples.
void BM_AdvanceSilent(benchmark::State& state)
{
    const auto library = ClipLibrary::synthesise(game::game_clip_recipes());
    Mixer mixer;
    auto ids = fill(mixer, library, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(ids.data());
    for (auto _ : state)
        mixer.advance(0.01);
}
BENCHMARK(BM_AdvanceSilent)->Arg(32);

// Start-up: synthesising every game clip.
void BM_SynthesiseLibrary(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipLibrary::synthesise(game::game_clip_recipes()));
}
BENCHMARK(BM_SynthesiseLibrary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
