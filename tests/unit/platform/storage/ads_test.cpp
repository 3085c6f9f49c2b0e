// The rewarded-video stand-in: when results arrive, what they are, and showing over a showing video.
#include "platform/ads.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace platform
{
namespace
{

// Records every result a callback got, so a test can tell "not yet" from "twice".
struct Results
{
    // The callback holds a pointer to this object, so the object must stay where it is until the
    // result has been delivered or the Ads is gone.
    Ads::Done callback()
    {
        return [this](AdResult r) { got.push_back(r); };
    }
    std::vector<AdResult> got;
};

// Fixture members outlive the locals of a test body, so the log and the results are still there
// when an Ads made in the test is destroyed.
struct AdsTest : ::testing::Test
{
    Log log;
    Results results;
};

TEST_F(AdsTest, FinishedArrivesOnUpdateAfterTheDurationNeverInsideShow)
{
    Ads ads({.ready = true, .duration_seconds = 0.5f}, log);
    ASSERT_TRUE(ads.is_ready("rewardedVideo"));
    ads.show("rewardedVideo", results.callback());
    EXPECT_TRUE(results.got.empty());
    EXPECT_TRUE(ads.is_showing());
    // A showing video makes the service not ready, even though its ready setting is still true; it
    // is ready again once the video has ended.
    EXPECT_FALSE(ads.is_ready("rewardedVideo"));
    EXPECT_EQ(ads.showing_placement(), "rewardedVideo");
    EXPECT_FLOAT_EQ(ads.remaining_seconds(), 0.5f);

    ads.update(0.2f);
    EXPECT_TRUE(results.got.empty());
    EXPECT_FLOAT_EQ(ads.remaining_seconds(), 0.3f);

    ads.update(0.3f);
    EXPECT_EQ(results.got, std::vector<AdResult>{AdResult::finished});
    EXPECT_FALSE(ads.is_showing());
    EXPECT_EQ(ads.remaining_seconds(), 0.0f);
    EXPECT_TRUE(ads.is_ready());

    // A further update with nothing pending must not call the callback again.
    ads.update(1.0f);
    EXPECT_EQ(results.got.size(), 1u) << "delivered once";
}

TEST_F(AdsTest, SmallStepsEndTheVideoOnTheStepThatReachesTheDuration)
{
    Ads ads({.duration_seconds = 0.5f}, log);
    ads.show("", results.callback());
    // Nine steps make 0.45 s and the tenth reaches 0.5 s. Adding 0.05f ten times need not give
    // exactly 0.5f, yet the video has to end on that step and not one later.
    for (int i = 0; i < 9; ++i)
        ads.update(0.05f);
    EXPECT_TRUE(results.got.empty());
    ads.update(0.05f);
    EXPECT_EQ(results.got, std::vector<AdResult>{AdResult::finished});
}

TEST_F(AdsTest, NotReadyFailsOnTheNextUpdate)
{
    Ads ads({.ready = false}, log);
    EXPECT_FALSE(ads.is_ready());
    ads.show("rewardedVideo", results.callback());
    EXPECT_TRUE(results.got.empty());
    EXPECT_FALSE(ads.is_showing());
    // A refused show has no duration to wait out, so an update of zero seconds is enough to
    // deliver the failure.
    ads.update(0.0f);
    EXPECT_EQ(results.got, std::vector<AdResult>{AdResult::failed});

    ads.set_ready(true);
    EXPECT_TRUE(ads.is_ready());
}

TEST_F(AdsTest, SecondShowFailsAndLeavesTheFirstPlaying)
{
    Ads ads({.duration_seconds = 1.0f}, log);
    Results second;
    ads.show("first", results.callback());
    // The refusal is queued for the second callback alone; the first video keeps its placement,
    // its callback and its remaining time.
    ads.show("second", second.callback());
    EXPECT_TRUE(second.got.empty());

    ads.update(0.0f);
    EXPECT_EQ(second.got, std::vector<AdResult>{AdResult::failed});
    EXPECT_TRUE(results.got.empty());
    EXPECT_EQ(ads.showing_placement(), "first");

    ads.update(1.0f);
    EXPECT_EQ(results.got, std::vector<AdResult>{AdResult::finished});
    EXPECT_EQ(second.got.size(), 1u);
}

TEST_F(AdsTest, SkipEndsWithSkippedOnTheNextUpdate)
{
    Ads ads({.duration_seconds = 5.0f}, log);
    // With nothing showing, a skip has no effect and is not remembered: the show that follows is
    // still playing after a second.
    ads.skip();
    ads.show("rewardedVideo", results.callback());
    ads.update(1.0f);
    ads.skip();
    EXPECT_TRUE(results.got.empty());
    EXPECT_TRUE(ads.is_showing());
    // Skipping uses up the remaining time but leaves the video showing, since the result is handed
    // over by update and not from inside skip.
    EXPECT_EQ(ads.remaining_seconds(), 0.0f);
    ads.update(0.0f);
    EXPECT_EQ(results.got, std::vector<AdResult>{AdResult::skipped});
}

TEST_F(AdsTest, ForcedResultDecidesTheNextAcceptedShow)
{
    struct Case
    {
        const char* name;
        AdResult forced;
        float first_step;
        bool ends_on_first_step;
    };
    const Case cases[] = {
        {"failed ends at once", AdResult::failed, 0.0f, true},
        {"skipped waits for the duration", AdResult::skipped, 0.0f, false},
        {"finished waits for the duration", AdResult::finished, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Ads ads({.ready = false, .duration_seconds = 0.5f}, log);
        Results rejected, shown, next;
        // The forced result is set before a show that will be refused. That show must not use it
        // up, as the next accepted one is where it is expected.
        ads.set_next_result(c.forced);
        ads.show("", rejected.callback());
        ads.update(0.0f);
        ASSERT_EQ(rejected.got, std::vector<AdResult>{AdResult::failed}) << "not ready wins over a forced result";

        ads.set_ready(true);
        ads.show("", shown.callback());
        ads.update(c.first_step);
        EXPECT_EQ(shown.got.empty(), !c.ends_on_first_step);
        // For the two results that wait, this step completes the 0.5 s. For the forced failure,
        // already delivered, it checks that nothing arrives a second time.
        ads.update(0.5f);
        EXPECT_EQ(shown.got, std::vector<AdResult>{c.forced});

        ads.show("", next.callback());
        ads.update(0.5f);
        EXPECT_EQ(next.got, std::vector<AdResult>{AdResult::finished}) << "forcing lasts for one show";
    }
}

TEST_F(AdsTest, ResultsArriveInTheOrderOfTheShowCalls)
{
    Ads ads({.ready = false, .duration_seconds = 0.0f}, log);
    std::vector<int> order;
    // The first show is refused as not ready, the second is accepted with no duration, and the
    // third is refused because the second is still showing. All three fall due on the same update,
    // so refusals must not overtake the accepted show.
    ads.show("", [&](AdResult) { order.push_back(1); });
    ads.set_ready(true);
    ads.show("", [&](AdResult) { order.push_back(2); });
    ads.show("", [&](AdResult) { order.push_back(3); });
    ads.update(0.0f);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(AdsTest, ShowFromInsideACallbackIsDeliveredOnALaterUpdate)
{
    Ads ads({.duration_seconds = 0.0f}, log);
    int calls = 0;
    std::optional<AdResult> again;
    ads.show("", [&](AdResult) {
        ++calls;
        // Runs during update, so the finished video has to be cleared before its callback is
        // called, or this show would be refused as a second one. Its own result waits for another
        // update although its duration is zero.
        ads.show("again", [&](AdResult r) { again = r; });
    });
    ads.update(0.0f);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(again.has_value());
    EXPECT_TRUE(ads.is_showing()) << "the first video is over, so the new show is accepted";
    ads.update(0.0f);
    EXPECT_EQ(again, AdResult::finished);
}

TEST_F(AdsTest, PendingCallbacksAreDroppedWithTheService)
{
    {
        // The failure is still queued when the scope ends, and destroying the service must not
        // deliver it.
        Ads ads({.ready = false}, log);
        ads.show("", results.callback());
    }
    EXPECT_TRUE(results.got.empty());
}

TEST_F(AdsTest, BadTimesCountAsZero)
{
    // A negative duration is taken as zero, so the video ends on the first update, even one of
    // zero seconds.
    Ads ads({.duration_seconds = -1.0f}, log);
    Results instant;
    ads.show("", instant.callback());
    EXPECT_EQ(ads.remaining_seconds(), 0.0f);
    ads.update(0.0f);
    EXPECT_EQ(instant.got, std::vector<AdResult>{AdResult::finished});
    Ads slow({.duration_seconds = 1.0f}, log);
    slow.show("", results.callback());
    slow.update(-5.0f);
    // A NaN step must be dropped before it reaches the remaining time, since once subtracted it
    // would stay there and no later step could end the video.
    slow.update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(slow.remaining_seconds(), 1.0f);
    EXPECT_TRUE(results.got.empty());
}

TEST(AdResultValues, MatchTheNumbersTheGameCompares)
{
    // Pins the numeric values, so adding or reordering results in a way that shifts them fails
    // here.
    EXPECT_EQ(int(AdResult::failed), 0);
    EXPECT_EQ(int(AdResult::skipped), 1);
    EXPECT_EQ(int(AdResult::finished), 2);
    EXPECT_EQ(ad_result_name(AdResult::skipped), "skipped");
}

} // namespace
} // namespace platform
