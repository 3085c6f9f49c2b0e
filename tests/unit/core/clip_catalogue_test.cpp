// The game's synthesised clips: present, audible, in range, deterministic.
#include "core/sounds/clip_catalogue.h"

#include "platform/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace platform
{
namespace
{

// Measures synthesised sound clips numerically, so that a silent, clipped, unstable or mixed-up
// recipe shows as a failed number. The names listed here drive the checks over the whole set, and
// their count is compared with the library's size. The SynthesisedClips fixture synthesises one
// library for its whole suite; its tests fetch clips from it through clip() and only read them.
// The ClipLibrary tests build their own libraries, because they vary the sample rate or change the
// contents.
const char* const game_clips[] = {
    "shot_gun",    "shot_machinegun", "shot_shotgun", "shot_bazooka", "explosion", "pickup_weapon",
    "pickup_ammo", "medkit",          "armor",        "money",        "death_1",   "death_2",
    "death_3",     "footsteps_loop",  "target_hit",   "ui_click",     "hit_marker",
};

// The energy-weighted mean frequency, from the ratio of the derivative's energy to the signal's: how bright a
// sound is, not fooled by a quiet hiss as counting zero crossings would be.
double brightness_hz(const AudioClip& clip)
{
    // For a slow sine of frequency f, neighbouring samples differ by about 2*pi*f/rate times its
    // amplitude, so the root of slope/energy gives f back once scaled by rate/(2*pi). At 44100 Hz
    // a 441 Hz tone has a ratio near 0.0628, which scales to about 441. A silent clip gives 0/0, a
    // NaN, and any less-than check on it fails.
    double energy = 0;
    double slope = 0;
    for (std::size_t i = 1; i < clip.samples.size(); ++i)
    {
        double d = double(clip.samples[i]) - clip.samples[i - 1];
        energy += double(clip.samples[i]) * clip.samples[i];
        slope += d * d;
    }
    return clip.sample_rate / (2 * std::numbers::pi) * std::sqrt(slope / energy);
}

class SynthesisedClips : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // googletest runs this once before the suite's first test, so the synthesis is paid for
        // once.
        library_ = std::make_unique<ClipLibrary>(ClipLibrary::synthesise(game::game_clip_recipes()));
    }
    static void TearDownTestSuite() { library_.reset(); }
    static ClipHandle clip(const char* name)
    {
        // An unknown name is recorded as a failure but still returned as null, since a fatal
        // ASSERT cannot be used in a function that returns a value.
        ClipHandle c = library_->find(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static inline std::unique_ptr<ClipLibrary> library_;
};

TEST_F(SynthesisedClips, EveryGameClipIsAudibleShortFiniteAndWithinRange)
{
    // The names above are distinct, so an equal count plus a successful find for each means that
    // the library holds exactly this set.
    EXPECT_EQ(library_->size(), std::size(game_clips));
    for (const char* name : game_clips)
    {
        SCOPED_TRACE(name);
        ClipHandle c = clip(name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name, name);
        EXPECT_EQ(c->sample_rate, default_sample_rate);
        EXPECT_GT(c->seconds(), 0.02);
        EXPECT_LT(c->seconds(), 3.0);
        float peak = 0;
        double sum = 0;
        double energy = 0;
        bool finite = true;
        for (float x : c->samples)
        {
            finite = finite && std::isfinite(x);
            peak = std::max(peak, std::fabs(x));
            sum += x;
            energy += double(x) * x;
        }
        // Finiteness needs its own check: std::max keeps the old peak when compared with a NaN, so
        // the peak would hide one.
        ASSERT_TRUE(finite);
        EXPECT_LE(peak, 1.0f);
        EXPECT_GT(peak, 0.3f);
        // A single full-scale sample among 22050 silent ones has a root mean square of about
        // 0.0067 and fails.
        EXPECT_GT(std::sqrt(energy / double(c->samples.size())), 0.01) << "more than a lone click";
        EXPECT_LT(std::fabs(sum / double(c->samples.size())), 0.01) << "no DC offset";
        EXPECT_LT(std::fabs(c->samples.back()), 0.01f) << "ends without a click";
    }
}

TEST_F(SynthesisedClips, SynthesisGivesTheSameSamplesEveryTime)
{
    ClipLibrary again = ClipLibrary::synthesise(game::game_clip_recipes());
    for (const char* name : game_clips)
    {
        SCOPED_TRACE(name);
        ASSERT_NE(again.find(name), nullptr);
        // The comparison is exact, float by float, so any random input to a recipe must start from
        // the same seed each time.
        EXPECT_EQ(again.find(name)->samples, clip(name)->samples);
    }
}

TEST_F(SynthesisedClips, NoTwoClipsAreTheSame)
{
    for (std::size_t i = 0; i < std::size(game_clips); ++i)
        for (std::size_t j = i + 1; j < std::size(game_clips); ++j)
            EXPECT_NE(clip(game_clips[i])->samples, clip(game_clips[j])->samples)
                << game_clips[i] << " and " << game_clips[j];
}

TEST_F(SynthesisedClips, ShotsAndBlastsHitHardestInTheirFirstMoments)
{
    struct Case
    {
        const char* name;
        double peak_before;
    };
    const Case cases[] = {
        {"shot_gun", 0.02},  {"shot_machinegun", 0.02}, {"shot_shotgun", 0.02}, {"shot_bazooka", 0.08},
        {"explosion", 0.08}, {"ui_click", 0.01},        {"target_hit", 0.02},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto& s = clip(c.name)->samples;
        // Compares magnitudes, so a negative swing counts too, and takes the first of equal peaks.
        // Its index divided by the rate is its time in seconds, the unit of peak_before.
        auto loudest =
            std::max_element(s.begin(), s.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_LT(static_cast<double>(loudest - s.begin()) / default_sample_rate, c.peak_before);
    }
}

TEST_F(SynthesisedClips, RumblesAreDarkerThanClicksAndChimes)
{
    // Every dark clip must lie below every bright one, so changing one recipe can break several
    // pairs.
    for (const char* dark : {"explosion", "footsteps_loop", "armor"})
        for (const char* bright : {"ui_click", "target_hit", "pickup_ammo", "money", "shot_machinegun"})
            EXPECT_LT(brightness_hz(*clip(dark)), brightness_hz(*clip(bright))) << dark << " vs " << bright;
}

TEST_F(SynthesisedClips, TheFootstepsLoopMeetsItselfQuietly)
{
    const auto& s = clip("footsteps_loop")->samples;
    EXPECT_LT(std::fabs(s.front()), 0.01f);
    EXPECT_LT(std::fabs(s.back()), 0.01f);
}

TEST(ClipLibrary, SynthesisesAtTheRateAsked)
{
    ClipLibrary low = ClipLibrary::synthesise(game::game_clip_recipes(), 22050);
    ClipLibrary normal = ClipLibrary::synthesise(game::game_clip_recipes());
    ClipHandle a = low.find("explosion");
    ClipHandle b = normal.find("explosion");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->sample_rate, 22050);
    // The two clips differ in sample count but not in length; the tolerance leaves room for
    // rounding to whole samples, about 0.05 ms each at 22050 Hz.
    EXPECT_NEAR(a->seconds(), b->seconds(), 1e-3);
}

TEST(ClipLibrary, FindsAddsAndReplacesByName)
{
    ClipLibrary library;
    EXPECT_EQ(library.find("hit"), nullptr);
    library.add(make_clip("zap", {0.1f}));
    library.add(make_clip("hit", {0.2f}));
    library.add(nullptr);
    // The names come back sorted although "zap" was added first, and the null added above left no
    // entry.
    EXPECT_EQ(library.names(), (std::vector<std::string>{"hit", "zap"}));

    ClipHandle replacement = make_clip("hit", {0.3f, 0.3f});
    library.add(replacement);
    EXPECT_EQ(library.size(), 2u);
    EXPECT_EQ(library.find("hit"), replacement);
    // Only a whole name matches: neither a prefix of a stored name nor a longer name that starts
    // with one.
    EXPECT_EQ(library.find("hi"), nullptr);
    EXPECT_EQ(library.find("hits"), nullptr);
}

} // namespace
} // namespace platform
