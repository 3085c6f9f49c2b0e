// The clip library made from a recipe table: each clip from its own noise, at the rate asked, found by name.
#include "platform/audio.h"
#include "platform/synth.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform
{
namespace
{

// The length is truncated to whole samples: at 22050 Hz, 22050 / 100 = 220.5 gives 220 samples,
// about 10 ms.
std::vector<float> short_hiss(synth::Noise& noise, float rate)
{
    std::vector<float> out(std::size_t(rate / 100));
    for (float& s : out)
        s = 0.5f * noise.white();
    return out;
}

// Ten times as long as short_hiss, so a clip's sample count alone tells which of the two recipes
// made it.
std::vector<float> long_hiss(synth::Noise& noise, float rate)
{
    std::vector<float> out(std::size_t(rate / 10));
    for (float& s : out)
        s = 0.25f * noise.white();
    return out;
}

TEST(ClipLibrary, EachRecipeGivesItsNamedClipAtTheRateAsked)
{
    // The table lists b before a on purpose: names() must come back sorted, not in table order.
    const ClipRecipe recipes[] = {{"b", short_hiss}, {"a", long_hiss}};
    ClipLibrary lib = ClipLibrary::synthesise(recipes, 22050);
    EXPECT_EQ(lib.names(), (std::vector<std::string>{"a", "b"}));
    ASSERT_NE(lib.find("a"), nullptr);
    EXPECT_EQ(lib.find("a")->sample_rate, 22050);
    EXPECT_EQ(lib.find("a")->samples.size(), 2205u);
    EXPECT_EQ(lib.find("missing"), nullptr);
    // A rate of 0 is not used as given; the library falls back to default_sample_rate.
    EXPECT_EQ(ClipLibrary::synthesise(recipes, 0).find("b")->sample_rate, default_sample_rate);
}

TEST(ClipLibrary, AClipsSoundDependsOnItsNameNotOnItsPlaceInTheTable)
{
    const ClipRecipe one[] = {{"a", short_hiss}, {"b", short_hiss}};
    // Here "a" moves from first to second place and a third recipe joins. Equal samples are
    // possible only if no clip draws on noise left over from the clips before it.
    const ClipRecipe other[] = {{"b", short_hiss}, {"a", short_hiss}, {"c", long_hiss}};
    ClipLibrary x = ClipLibrary::synthesise(one);
    ClipLibrary y = ClipLibrary::synthesise(other);
    EXPECT_EQ(x.find("a")->samples, y.find("a")->samples);
    EXPECT_EQ(x.find("b")->samples, y.find("b")->samples);
    // Same recipe, other name: other noise.
    EXPECT_NE(x.find("a")->samples, x.find("b")->samples);
}

TEST(ClipLibrary, ALaterRecipeOfTheSameNameReplacesTheEarlier)
{
    const ClipRecipe recipes[] = {{"a", short_hiss}, {"a", long_hiss}};
    ClipLibrary lib = ClipLibrary::synthesise(recipes);
    EXPECT_EQ(lib.size(), 1u);
    // One tenth of a second is long_hiss's length; short_hiss would have left a hundredth.
    EXPECT_EQ(lib.find("a")->samples.size(), std::size_t(default_sample_rate / 10));
}

} // namespace
} // namespace platform
