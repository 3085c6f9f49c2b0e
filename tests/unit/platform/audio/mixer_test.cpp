// The mixer: resampling by pitch, pan and attenuation, one-shots, loops and the silent advance.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>

namespace platform
{
namespace
{

// Squaring it gives 0.5, so the two channels together carry a power of 1. Sources with spatial off
// also pass through this gain, which is why nearly every expected level below is multiplied by it.
constexpr float centre_gain = 0.70710677f; // constant-power pan at the centre

// With every sample equal, an output frame's level is just the sum of the values of the clips
// sounding in it, whatever position each has reached. At the default rate and pitch 1, one clip
// sample lasts one output frame.
ClipHandle constant_clip(const char* name, std::size_t frames, float value, int rate = default_sample_rate)
{
    return make_clip(name, std::vector<float>(frames, value), rate);
}

// A fatal gtest assertion needs a function returning void, and it leaves only this helper: the
// calling test runs on after a failure here.
void start(Mixer& mixer, const SourceDef& def)
{
    ASSERT_NE(mixer.create_source(def), SourceId::none());
}

std::vector<float> mix_frames(Mixer& mixer, std::size_t frames)
{
    std::vector<float> out(frames * 2, -7.0f); // mix must overwrite, not add to, what is there
    mixer.mix(out);
    return out;
}

// Counts frames where either channel differs from exactly zero, so silence must be true 0.0 and
// not merely quiet. It counts frames anywhere in the buffer and does not show that they are
// contiguous.
std::size_t sounding_frames(const std::vector<float>& stereo)
{
    std::size_t n = 0;
    for (std::size_t f = 0; f < stereo.size() / 2; ++f)
        n += (stereo[2 * f] != 0.0f || stereo[2 * f + 1] != 0.0f) ? 1 : 0;
    return n;
}

// Channel 0 is left and 1 is right in the interleaved buffer. The sum runs in double to keep
// precision over many frames; the buffer needs at least one frame, because the sum is divided by
// the frame count.
float rms(const std::vector<float>& stereo, int channel)
{
    double sum = 0;
    std::size_t frames = stereo.size() / 2;
    for (std::size_t f = 0; f < frames; ++f)
        sum += double(stereo[2 * f + channel]) * stereo[2 * f + channel];
    return static_cast<float>(std::sqrt(sum / double(frames)));
}

TEST(Mixer, TwoSourcesAtPitchOneAndTwoSumAndEndAtTheirOwnTime)
{
    Mixer mixer;
    SourceId slow = mixer.create_source({.clip = constant_clip("slow", 1000, 0.1f), .spatial = false, .play = true});
    SourceId fast =
        mixer.create_source({.clip = constant_clip("fast", 1000, 0.2f), .pitch = 2, .spatial = false, .play = true});

    // At pitch 2 the fast source reads two samples per frame, so its 1000 samples cover frames 0
    // to 499. Until then the levels add up to 0.1 + 0.2 = 0.3.
    auto first = mix_frames(mixer, 600);
    EXPECT_NEAR(first[0], 0.3f * centre_gain, 1e-6f);
    EXPECT_NEAR(first[2 * 499 + 1], 0.3f * centre_gain, 1e-6f) << "both sound up to frame 500";
    EXPECT_NEAR(first[2 * 500], 0.1f * centre_gain, 1e-6f) << "the pitch-2 source is done after 500 frames";
    EXPECT_FALSE(mixer.is_playing(fast));
    EXPECT_TRUE(mixer.is_playing(slow));

    // The slow source has 1000 - 600 = 400 frames left, and the rest of this block must be exactly
    // silent.
    auto second = mix_frames(mixer, 600);
    EXPECT_EQ(sounding_frames(second), 400u);
    EXPECT_FALSE(mixer.is_playing(slow));
}

TEST(Mixer, PitchAndClipRateSetHowManyFramesAClipLasts)
{
    struct Case
    {
        const char* name;
        float pitch;
        int clip_rate;
        std::size_t frames;
    };
    // A clip advances by pitch * clip rate / output rate samples per frame. For the half-rate clip
    // that is 22050 / 44100 = 0.5, so 1000 samples last 2000 frames. For the fifth, 1000 / 1.5 =
    // 666.7 rounds up to 667, because frame 666 still reads at sample 999.
    const Case cases[] = {
        {"normal", 1.0f, 44100, 1000},         {"octave up", 2.0f, 44100, 500},
        {"octave down", 0.5f, 44100, 2000},    {"fifth up", 1.5f, 44100, 667},
        {"half-rate clip", 1.0f, 22050, 2000}, {"half-rate clip, octave up", 2.0f, 22050, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mixer mixer;
        SourceId s = mixer.create_source(
            {.clip = constant_clip("c", 1000, 0.25f, c.clip_rate), .pitch = c.pitch, .spatial = false, .play = true});
        // Twice the longest expected length, so the count covers the whole clip and the source has
        // ended in every case.
        auto out = mix_frames(mixer, 4000);
        EXPECT_EQ(sounding_frames(out), c.frames);
        EXPECT_FALSE(mixer.is_playing(s));
    }
}

TEST(Mixer, LowerPitchInterpolatesLinearlyBetweenSamples)
{
    Mixer mixer;
    std::vector<float> ramp{0.0f, 0.2f, 0.4f, 0.6f};
    // At pitch 0.5 the read position goes 0, 0.5, 1, 1.5 and so on, and every second frame falls
    // midway between two samples. The last frame reads at 3.5, halfway between 0.6 and the silence
    // after the end, which gives 0.3.
    start(mixer, {.clip = make_clip("ramp", ramp), .pitch = 0.5f, .spatial = false, .play = true});
    auto out = mix_frames(mixer, 8);
    const float expected[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.3f}; // the last sample fades to silence
    // Dividing by the centre gain undoes the pan, leaving the bare interpolated sample.
    for (std::size_t f = 0; f < 8; ++f)
        EXPECT_NEAR(out[2 * f] / centre_gain, expected[f], 1e-6f) << "frame " << f;
}

TEST(Mixer, PanFollowsTheSourcesPlaceRelativeToTheListener)
{
    struct Case
    {
        const char* name;
        Listener listener;
        Vec3 source;
        int louder; // 0 left, 1 right, -1 equal
    };
    // With the default listener, +x is right and +z is ahead. Turning to face -z swaps the sides,
    // so a source at +x is heard on the left. The moved listener at (10, 0, 10) has the source at
    // an offset of (4, 0, 1), mostly to the right, while the source's world position alone would
    // not show that the listener's place is used.
    const Case cases[] = {
        {"to the right", {}, {5, 0, 0}, 1},
        {"to the left", {}, {-5, 0, 0}, 0},
        {"ahead", {}, {0, 0, 5}, -1},
        {"behind", {}, {0, 0, -5}, -1},
        {"right of a listener facing back", {.forward = {0, 0, -1}}, {5, 0, 0}, 0},
        {"ahead of a listener turned right", {.forward = {1, 0, 0}}, {5, 0, 0}, -1},
        {"right of a moved listener", {.position = {10, 0, 10}}, {14, 0, 11}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mixer mixer;
        mixer.set_listener(c.listener);
        // The block of 512 frames is shorter than the 2000-sample clip, so the whole measurement
        // has a constant input and the levels depend on the gains alone.
        start(mixer, {.clip = constant_clip("c", 2000, 0.5f), .loop = true, .position = c.source, .play = true});
        auto out = mix_frames(mixer, 512);
        float left = rms(out, 0);
        float right = rms(out, 1);
        EXPECT_GT(left + right, 0.0f);
        // Straight ahead and straight behind both count as centred. A side must win by more than a
        // factor of two, so a slight imbalance does not pass as panning.
        if (c.louder == -1)
            EXPECT_NEAR(left, right, 1e-5f);
        else if (c.louder == 1)
            EXPECT_GT(right, left * 2);
        else
            EXPECT_GT(left, right * 2);
    }
}

TEST(Mixer, PanKeepsConstantPowerAroundTheListener)
{
    float reference = -1;
    // Twelve steps of 30 degrees make a full circle at a radius of 4. The distance, and so the
    // attenuation, stays the same, and only the pan can change the result.
    for (int step = 0; step < 12; ++step)
    {
        float angle = static_cast<float>(step) * std::numbers::pi_v<float> / 6;
        Mixer mixer;
        start(mixer, {.clip = constant_clip("c", 600, 0.5f),
                      .position = {4 * std::sin(angle), 0, 4 * std::cos(angle)},
                      .play = true});
        auto out = mix_frames(mixer, 256);
        // Power is the sum of the squared channel levels. Their plain sum would vary with
        // direction: 1 when fully to one side, but about 1.41 at the centre.
        float power = out[0] * out[0] + out[1] * out[1];
        // Power cannot be negative, so -1 marks a reference not yet taken; the source straight
        // ahead, at step 0, supplies it.
        if (reference < 0)
            reference = power;
        EXPECT_NEAR(power, reference, reference * 1e-4f) << "angle step " << step;
    }
}

TEST(Mixer, DistanceAttenuatesSpatialSourcesOnly)
{
    // Each call builds its own mixer, so the first block already starts at that source's gains and
    // no ramp from an earlier place leaks into the level.
    auto level = [](Vec3 place, bool spatial)
    {
        Mixer mixer;
        start(mixer, {.clip = constant_clip("c", 600, 0.5f),
                      .spatial = spatial,
                      .position = place,
                      .min_distance = 2,
                      .max_distance = 30,
                      .play = true});
        auto out = mix_frames(mixer, 64);
        return out[0] + out[1];
    };
    // Both channels are added, so full volume is 0.5 * 2 * 0.7071, about 0.707. The spatial
    // sources all lie on the z axis, which keeps the pan centred and leaves distance as the only
    // variable.
    float full = 0.5f * 2 * centre_gain;
    EXPECT_NEAR(level({0, 0, 1}, true), full, 1e-6f) << "inside min_distance is full volume";
    EXPECT_NEAR(level({0, 0, 2}, true), full, 1e-6f);
    // Between the two limits only the order is checked, not the shape of the curve: 5 is quieter
    // than full volume, 20 is quieter than 5 and still audible.
    float near = level({0, 0, 5}, true);
    float far = level({0, 0, 20}, true);
    EXPECT_LT(near, full);
    EXPECT_LT(far, near);
    EXPECT_GT(far, 0.0f);
    EXPECT_EQ(level({0, 0, 30}, true), 0.0f) << "silent from max_distance on";
    EXPECT_EQ(level({0, 0, 300}, true), 0.0f);
    EXPECT_NEAR(level({300, 0, 0}, false), full, 1e-6f) << "a 2D source ignores distance and pan";
}

TEST(Mixer, VolumeAndMasterVolumeScaleTheOutput)
{
    Mixer mixer;
    SourceId s = mixer.create_source(
        {.clip = constant_clip("c", 4000, 0.5f), .volume = 0.5f, .loop = true, .spatial = false, .play = true});
    // The sample 0.5 times the source volume 0.5 gives 0.25; halving the master volume then gives
    // 0.125.
    EXPECT_NEAR(mix_frames(mixer, 16)[0], 0.25f * centre_gain, 1e-6f);
    mixer.set_master_volume(0.5f);
    mix_frames(mixer, 16); // lets the gain ramp settle
    EXPECT_NEAR(mix_frames(mixer, 16)[0], 0.125f * centre_gain, 1e-6f);
    mixer.set_master_volume(0);
    mix_frames(mixer, 16);
    // After one block of ramping, the level must be exactly zero and not just very small.
    EXPECT_EQ(mix_frames(mixer, 16)[0], 0.0f);
    EXPECT_TRUE(mixer.is_playing(s)) << "a muted source still plays";
}

TEST(Mixer, TwoOneShotsOnOneSourceOverlapAndEachEndsOnItsOwn)
{
    Mixer mixer;
    // The source has no clip of its own; one-shots do not need one.
    SourceId s = mixer.create_source({.spatial = false});
    mixer.play_one_shot(s, constant_clip("short", 300, 0.1f));
    auto first = mix_frames(mixer, 100);
    EXPECT_NEAR(first[0], 0.1f * centre_gain, 1e-6f);
    // The third argument scales this shot only: 0.2 * 0.5 = 0.1, the same level as the short one.
    mixer.play_one_shot(s, constant_clip("long", 600, 0.2f), 0.5f);
    EXPECT_EQ(mixer.one_shots_playing(s), 2);
    EXPECT_TRUE(mixer.is_sounding(s));
    EXPECT_FALSE(mixer.is_playing(s)) << "one-shots are not the source's clip";

    // The short clip has 300 - 100 = 200 frames left, so both sound in frames 0 to 199 of this
    // block at 0.1 + 0.1. The long clip starts with this block and sounds for its first 600
    // frames.
    auto second = mix_frames(mixer, 700);
    EXPECT_NEAR(second[0], 0.2f * centre_gain, 1e-6f) << "the two overlap and sum";
    EXPECT_NEAR(second[2 * 199], 0.2f * centre_gain, 1e-6f);
    EXPECT_NEAR(second[2 * 200], 0.1f * centre_gain, 1e-6f) << "the short one ended, the long one plays on";
    EXPECT_EQ(sounding_frames(second), 600u);
    EXPECT_EQ(mixer.one_shots_playing(s), 0);
    EXPECT_FALSE(mixer.is_sounding(s));

    // The start count and the log outlast the sounds themselves: both shots have ended, yet both
    // are still reported, oldest first.
    EXPECT_EQ(mixer.one_shots_started(s), 2u);
    auto log = mixer.recent_one_shots(s);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].clip, "short");
    EXPECT_EQ(log[1].clip, "long");
    EXPECT_FLOAT_EQ(log[1].volume, 0.5f);
}

TEST(Mixer, OneShotsPlayAtTheSourcesPitchBesideItsClip)
{
    Mixer mixer;
    SourceId s = mixer.create_source(
        {.clip = constant_clip("loop", 100, 0.1f), .pitch = 2, .loop = true, .spatial = false, .play = true});
    // Until the shot ends the levels add up to 0.1 + 0.2 = 0.3, and afterwards only the loop's 0.1
    // remains. The loop wraps every 50 frames at pitch 2 and goes on regardless of the shot.
    mixer.play_one_shot(s, constant_clip("shot", 600, 0.2f));
    auto out = mix_frames(mixer, 400);
    EXPECT_NEAR(out[2 * 299], 0.3f * centre_gain, 1e-6f);
    EXPECT_NEAR(out[2 * 300], 0.1f * centre_gain, 1e-6f) << "600 samples at pitch 2 last 300 frames";
    EXPECT_TRUE(mixer.is_playing(s));
    auto log = mixer.recent_one_shots(s);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FLOAT_EQ(log[0].pitch, 2.0f);
}

TEST(Mixer, OneShotsBeyondTheLimitCutTheOldestButAreAllCounted)
{
    // The two limits differ, so the number of shots sounding cannot be mistaken for the number
    // logged.
    Mixer mixer({.max_one_shots_per_source = 4, .one_shot_log_size = 3});
    SourceId s = mixer.create_source({.spatial = false});
    // Each shot gets its own name and volume, 1.0 up to 1.5, so a log entry that paired a name
    // with another shot's volume would show up. Starting the fifth and sixth cuts shot0 and shot1,
    // which still count as started.
    for (int i = 0; i < 6; ++i)
        mixer.play_one_shot(s, constant_clip(("shot" + std::to_string(i)).c_str(), 1000, 0.01f), 1.0f + 0.1f * float(i));
    EXPECT_EQ(mixer.one_shots_playing(s), 4);
    EXPECT_EQ(mixer.one_shots_started(s), 6u);
    // The log wraps around and still reads oldest first, each name with its own volume.
    auto log = mixer.recent_one_shots(s);
    ASSERT_EQ(log.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(log[i].clip, "shot" + std::to_string(i + 3));
        EXPECT_FLOAT_EQ(log[i].volume, 1.0f + 0.1f * float(i + 3));
    }
    // The four latest sound: volumes 1.2 to 1.5.
    EXPECT_NEAR(mix_frames(mixer, 1)[0], 0.054f * centre_gain, 1e-6f);
    // A seventh start pushes shot3 out of the three-entry log, leaving shot4 to shot6. Without a
    // volume argument the shot plays at volume 1.
    mixer.play_one_shot(s, constant_clip("shot6", 1000, 0.01f));
    log = mixer.recent_one_shots(s);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.front().clip, "shot4");
    EXPECT_EQ(log.back().clip, "shot6");
}

TEST(Mixer, ANonLoopingClipStopsAndALoopingOneKeepsPlaying)
{
    Mixer mixer;
    SourceId once = mixer.create_source({.clip = constant_clip("once", 300, 0.1f), .spatial = false, .play = true});
    SourceId looped =
        mixer.create_source({.clip = constant_clip("looped", 300, 0.2f), .loop = true, .spatial = false, .play = true});
    // 3000 frames are exactly ten passes of the 300-sample loop, so the block ends on the seam and
    // the next pass starts from the beginning.
    auto out = mix_frames(mixer, 3000);
    EXPECT_FALSE(mixer.is_playing(once));
    EXPECT_TRUE(mixer.is_playing(looped));
    EXPECT_EQ(sounding_frames(out), 3000u) << "the loop leaves no gap at its seam";
    EXPECT_NEAR(out[2 * 2999], 0.2f * centre_gain, 1e-6f);

    // The source stands at the start of a pass, so that pass needs 300 more frames: after 299 it
    // still plays, and one more frame ends it.
    mixer.set_loop(looped, false);
    mix_frames(mixer, 299);
    EXPECT_TRUE(mixer.is_playing(looped)) << "clearing the loop lets the current pass finish";
    mix_frames(mixer, 1);
    EXPECT_FALSE(mixer.is_playing(looped));
}

TEST(Mixer, PlayRestartsAndSetClipStopsUnlessTheClipIsTheSame)
{
    Mixer mixer;
    ClipHandle a = constant_clip("a", 1000, 0.1f);
    SourceId s = mixer.create_source({.clip = a, .spatial = false, .play = true});
    mix_frames(mixer, 600);
    // The clip is 600 frames in. Without a restart only 400 would remain and the next 600 frames
    // would run past its end.
    mixer.play(s);
    EXPECT_DOUBLE_EQ(mixer.playback_seconds(s), 0.0);
    mix_frames(mixer, 600);
    EXPECT_TRUE(mixer.is_playing(s)) << "play started the clip over";

    // Setting the same clip handle again does not disturb playback, so callers may repeat it
    // freely. A different clip stops the source and waits for play.
    mixer.set_clip(s, a);
    EXPECT_TRUE(mixer.is_playing(s));
    mixer.set_clip(s, constant_clip("b", 1000, 0.1f));
    EXPECT_FALSE(mixer.is_playing(s));
    EXPECT_EQ(mixer.clip_name(s), "b");

    // A null clip is accepted as "no clip": the name becomes empty and a following play has no
    // effect.
    mixer.set_clip(s, nullptr);
    mixer.play(s);
    EXPECT_FALSE(mixer.is_playing(s)) << "nothing plays without a clip";
    EXPECT_EQ(mixer.clip_name(s), "");
}

TEST(Mixer, StopLeavesOneShotsAndStopAllSilencesEverything)
{
    Mixer mixer;
    SourceId s =
        mixer.create_source({.clip = constant_clip("loop", 100, 0.1f), .loop = true, .spatial = false, .play = true});
    mixer.play_one_shot(s, constant_clip("shot", 1000, 0.2f));
    mixer.stop(s);
    EXPECT_FALSE(mixer.is_playing(s));
    // Only the shot's 0.2 is left from the very first frame; the stopped loop adds nothing.
    EXPECT_NEAR(mix_frames(mixer, 4)[0], 0.2f * centre_gain, 1e-6f);
    // The shot has played just 4 of its 1000 frames, so the silence that follows comes from
    // stop_all and not from the shot running out.
    mixer.stop_all(s);
    EXPECT_EQ(mixer.one_shots_playing(s), 0);
    EXPECT_EQ(sounding_frames(mix_frames(mixer, 4)), 0u);
}

TEST(Mixer, AdvanceEndsClipsInTheSilentPath)
{
    Mixer mixer;
    // At 44100 frames per second, 22050 samples last 0.5 s and 4410 last 0.1 s. No output buffer
    // is involved here: advance alone moves the clips and ends them.
    SourceId once = mixer.create_source({.clip = constant_clip("half second", 22050, 0.1f), .play = true});
    SourceId fast = mixer.create_source({.clip = constant_clip("half second", 22050, 0.1f), .pitch = 2, .play = true});
    SourceId looped = mixer.create_source({.clip = constant_clip("loop", 4410, 0.1f), .loop = true, .play = true});
    mixer.play_one_shot(once, constant_clip("shot", 4410, 0.1f));

    mixer.advance(0.05);
    EXPECT_EQ(mixer.one_shots_playing(once), 1) << "a clip of exactly 0.1 s is still playing at 0.05 s";
    // The total is now 0.1 s, the shot's full length. Reaching the end exactly counts as finished.
    mixer.advance(0.05);
    EXPECT_EQ(mixer.one_shots_playing(once), 0);
    // This brings the total to 0.25 s: half of the normal-speed clip, but all of the one at pitch
    // 2.
    mixer.advance(0.15);
    EXPECT_TRUE(mixer.is_playing(once));
    EXPECT_FALSE(mixer.is_playing(fast)) << "0.5 s at pitch 2 is over after 0.25 s";
    mixer.advance(0.25);
    EXPECT_FALSE(mixer.is_playing(once));

    EXPECT_TRUE(mixer.is_playing(looped));
    // The position wraps back to 0 at each pass and does not add up to 0.5 s of total playing
    // time.
    EXPECT_NEAR(mixer.playback_seconds(looped), 0.0, 1e-6) << "0.5 s is five passes of the 0.1 s loop";
    mixer.advance(0.03);
    EXPECT_NEAR(mixer.playback_seconds(looped), 0.03, 1e-6);
}

TEST(Mixer, AdvancingBySecondsMatchesMixingTheSameFrames)
{
    // The mix covers a fractional step of 1.3 samples per frame, a plain clip, a half-rate loop
    // lasting 1554 frames per pass, and a one-shot beside a clip. Rounding in either path would
    // show in one of these.
    auto setup = [](Mixer& m)
    {
        std::vector<SourceId> ids;
        ids.push_back(m.create_source({.clip = constant_clip("a", 1000, 0.1f), .pitch = 1.3f, .play = true}));
        ids.push_back(m.create_source({.clip = constant_clip("b", 2205, 0.1f), .play = true}));
        ids.push_back(m.create_source({.clip = constant_clip("c", 777, 0.1f, 22050), .loop = true, .play = true}));
        m.play_one_shot(ids[1], constant_clip("d", 1500, 0.1f));
        return ids;
    };
    Mixer mixed;
    Mixer advanced;
    auto a = setup(mixed);
    auto b = setup(advanced);
    // The running totals are 441, 882, 1764, 1864 and 4069 frames. Clip "a" ends within the second
    // step (1000 / 1.3 = 769.2), the one-shot within the third and "b" within the last; the loop
    // first wraps in the third.
    for (std::size_t frames : {441u, 441u, 882u, 100u, 2205u})
    {
        mix_frames(mixed, frames);
        // The frame count becomes seconds at the output rate, so both mixers are asked to cover
        // the same span of time.
        advanced.advance(static_cast<double>(frames) / default_sample_rate);
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(mixed.is_playing(a[i]), advanced.is_playing(b[i]));
            EXPECT_NEAR(mixed.playback_seconds(a[i]), advanced.playback_seconds(b[i]), 1e-6);
            EXPECT_EQ(mixed.one_shots_playing(a[i]), advanced.one_shots_playing(b[i]));
        }
    }
}

TEST(Mixer, MovingASourceRampsItsGainsOverTheNextBlock)
{
    Mixer mixer;
    SourceId s = mixer.create_source(
        {.clip = constant_clip("c", 4000, 0.5f), .loop = true, .position = {5, 0, 0}, .play = true});
    // This block settles the gains for a source on the right. The move to -5 mirrors it at the
    // same distance, so the left and right gains simply trade places.
    auto before = mix_frames(mixer, 256);
    float right_before = before[2 * 255 + 1];
    mixer.set_position(s, {-5, 0, 0});
    auto after = mix_frames(mixer, 256);
    // One step of a 256-frame ramp is about 0.4 percent of the change, so the first frame stays
    // within 1 percent of the old level. An immediate switch would fail here.
    EXPECT_NEAR(after[1], right_before, right_before * 0.01f) << "no jump at the block's start";
    EXPECT_NEAR(after[2 * 255 + 1], before[2 * 255], 1e-6f) << "the far side is reached by the block's end";
    EXPECT_NEAR(after[2 * 255], right_before, 1e-6f);
}

TEST(Mixer, ManyLoudSourcesStayWithinTheOutputRange)
{
    Mixer mixer;
    // Added up plainly, this would reach 32 * 1.0 * 4 * 0.7071, about 90.5.
    for (int i = 0; i < 32; ++i)
        start(mixer, {.clip = constant_clip("loud", 1000, 1.0f), .volume = 4, .spatial = false, .play = true});
    auto out = mix_frames(mixer, 256);
    // The lower bound matters as much as the upper: the overload has to come out near full scale,
    // not turned down far below it or wrapped around.
    for (float x : out)
    {
        EXPECT_LE(std::fabs(x), 1.0f);
        EXPECT_GT(std::fabs(x), 0.9f);
    }
}

TEST(Mixer, DestroyedSourcesAreInvalidAndTheirIdsNeverComeBack)
{
    Mixer mixer;
    EXPECT_FALSE(mixer.is_valid(SourceId::none()));
    SourceId first = mixer.create_source({.clip = constant_clip("c", 1000, 0.5f), .spatial = false, .play = true});
    EXPECT_NE(first, SourceId::none());
    mixer.destroy_source(first);
    EXPECT_FALSE(mixer.is_valid(first));
    EXPECT_EQ(mixer.source_count(), 0u);
    EXPECT_EQ(sounding_frames(mix_frames(mixer, 64)), 0u) << "a destroyed source is silenced";

    // An empty definition is enough to create a source, and it takes the slot just freed.
    SourceId second = mixer.create_source({});
    EXPECT_NE(second, first) << "the slot is reused with a new generation";
    EXPECT_TRUE(mixer.is_valid(second));
    // These calls use the stale id, whose slot now belongs to the second source. Each must do
    // nothing; destroy_source in particular must not remove the new owner.
    mixer.play(first);
    mixer.set_clip(first, constant_clip("c", 1000, 0.5f));
    mixer.destroy_source(first);
    EXPECT_TRUE(mixer.is_valid(second)) << "a stale id does not reach the slot's new source";
    // Queries on a stale id answer with neutral values: not playing, pitch 1 and no one-shots
    // started.
    EXPECT_FALSE(mixer.is_playing(first));
    EXPECT_FLOAT_EQ(mixer.pitch(first), 1.0f);
    EXPECT_EQ(mixer.one_shots_started(first), 0u);
}

TEST(Mixer, SettersClampToTheirRanges)
{
    Mixer mixer;
    // The ranges apply to a definition at creation as well as to the setters.
    SourceId s = mixer.create_source({.volume = 9, .pitch = 100});
    EXPECT_FLOAT_EQ(mixer.volume(s), 4.0f);
    EXPECT_FLOAT_EQ(mixer.pitch(s), max_pitch);
    mixer.set_pitch(s, 0);
    EXPECT_FLOAT_EQ(mixer.pitch(s), min_pitch);
    mixer.set_volume(s, -1);
    EXPECT_FLOAT_EQ(mixer.volume(s), 0.0f);
}

TEST(Mixer, TheGameThreadMayChangeSourcesWhileAnotherThreadMixes)
{
    Mixer mixer;
    ClipHandle clip = constant_clip("c", 500, 0.1f);
    // The mixer is the only object both threads use and change. The block belongs to the audio
    // thread, and the list of ids stays on this one.
    std::thread audio(
        [&]
        {
            std::vector<float> block(2 * 256);
            for (int i = 0; i < 400; ++i)
                mixer.mix(block);
        });
    std::vector<SourceId> live;
    for (int i = 0; i < 400; ++i)
    {
        live.push_back(mixer.create_source({.clip = clip, .play = true}));
        mixer.play_one_shot(live.back(), clip);
        // A destroy follows a create at i = 0, 3, ..., 399, which is 134 times, leaving 400 - 134
        // = 266 sources. Taking the oldest id each time removes sources the other thread may be
        // mixing.
        if (i % 3 == 0)
        {
            mixer.destroy_source(live.front());
            live.erase(live.begin());
        }
    }
    // The mixing thread refers to the mixer by reference, so it must finish before the mixer goes
    // out of scope. The count covers sources that exist, including those whose clip has already
    // ended.
    audio.join();
    EXPECT_EQ(mixer.source_count(), live.size());
}


TEST(Mixer, WhetherASourceSoundsFollowsEveryWayItStartsAndStops)
{
    struct Case
    {
        const char* how;
        // A plain function pointer: the lambdas below capture nothing, so all they need comes in
        // through the arguments.
        void (*act)(Mixer&, SourceId, ClipHandle);
        bool sounding;
    };
    const Case cases[] = {
        {"made playing", [](Mixer&, SourceId, ClipHandle) {}, true},
        {"stopped", [](Mixer& m, SourceId s, ClipHandle) { m.stop(s); }, false},
        {"stopped, then a one-shot",
         [](Mixer& m, SourceId s, ClipHandle c) {
             // The source's own clip is stopped first, so that only the one-shot can make it
             // sound.
             m.stop(s);
             m.play_one_shot(s, c);
         },
         true},
        {"a one-shot, then stop_all",
         [](Mixer& m, SourceId s, ClipHandle c) {
             m.stop(s);
             m.play_one_shot(s, c);
             m.stop_all(s);
         },
         false},
        {"a new clip, which stops it", [](Mixer& m, SourceId s, ClipHandle) {
             m.set_clip(s, constant_clip("other", 100, 0.3f));
         },
         false},
        {"a new clip, then played",
         [](Mixer& m, SourceId s, ClipHandle) {
             // Setting another clip stops the source; play then starts the new one.
             m.set_clip(s, constant_clip("other", 100, 0.3f));
             m.play(s);
         },
         true},
        {"its clip mixed to the end", [](Mixer& m, SourceId, ClipHandle) { (void)mix_frames(m, 150); }, false},
        {"its clip advanced past the end",
         [](Mixer& m, SourceId, ClipHandle) { m.advance(2 * 100.0 / default_sample_rate); },
         false},
        {"a one-shot advanced past its end",
         [](Mixer& m, SourceId s, ClipHandle c) {
             // With the clip stopped, the one-shot is all that could still sound. Advancing by 200
             // frames, twice its length, ends it.
             m.stop(s);
             m.play_one_shot(s, c);
             m.advance(2 * 100.0 / default_sample_rate);
         },
         false},
        {"destroyed", [](Mixer& m, SourceId s, ClipHandle) { m.destroy_source(s); }, false},
    };
    for (const Case& c : cases)
    {
        // Every case gets a fresh mixer with a playing source of 100 samples, so no case depends
        // on the one before.
        Mixer mixer;
        ClipHandle clip = constant_clip("beep", 100, 0.2f);
        SourceId s = mixer.create_source({.clip = clip, .spatial = false, .play = true});
        c.act(mixer, s, clip);
        EXPECT_EQ(mixer.is_sounding(s), c.sounding) << c.how;
    }

    // A destroyed source's slot taken by a new one: only the new id sounds.
    Mixer mixer;
    ClipHandle clip = constant_clip("beep", 100, 0.2f);
    SourceId old = mixer.create_source({.clip = clip, .play = true});
    mixer.destroy_source(old);
    SourceId now = mixer.create_source({.clip = clip, .play = true});
    // Old and new ids share an index here and can differ only in the generation. Without this the
    // checks on the old id would not exercise that comparison.
    ASSERT_EQ(now.index, old.index) << "the slot is reused";
    EXPECT_TRUE(mixer.is_sounding(now));
    EXPECT_FALSE(mixer.is_sounding(old));
    EXPECT_FALSE(mixer.is_sounding(SourceId::none()));
    // The index lies far beyond the single slot used here, so it has to be rejected before any
    // slot is looked up.
    EXPECT_FALSE(mixer.is_sounding(SourceId{60000, 1})) << "an id from no source of this mixer";
}

} // namespace
} // namespace platform
