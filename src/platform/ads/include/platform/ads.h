// The rewarded-video service stand-in: readiness, showing a placement, and its result delivered on a later frame.
#pragma once

#include "platform/base.h"
#include "base/log.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

/// How a shown video ended; the numbers are the ones the game's handlers compare with.
enum class AdResult : std::uint8_t
{
    failed = 0,
    skipped = 1,
    finished = 2,
};

/// "failed", "skipped" or "finished".
[[nodiscard]] std::string_view ad_result_name(AdResult result);

/// Set-up of the stand-in; copied by Ads, never kept.
struct AdsDef
{
    /// Whether videos are available (`--ads ready|none`).
    bool ready = true;
    /// How long a video plays before it counts as watched to the end [s]; negative counts as 0.
    float duration_seconds = 0.5f;
};

/// One World's video service. There is one pool of videos for every placement, so readiness does not depend on the
/// placement's name. Results are never delivered inside show() or skip(): every callback runs inside a later
/// update(), in the order of the show() calls, on the thread that calls update(). Callbacks still pending when the
/// Ads is destroyed are dropped without being called.
class Ads
{
public:
    using Done = std::function<void(AdResult)>;

    /// `log` must outlive the Ads.
    Ads(const AdsDef& def, const Log& log);

    /// True when a video could be shown now: videos are available and none is showing. An empty placement is the
    /// default one.
    [[nodiscard]] bool is_ready(std::string_view placement = {}) const;
    /// Makes videos available or not from now on; a video already showing plays on.
    void set_ready(bool ready);

    /// Starts the video for `placement`. When no video is available, or one is already showing, `done` gets
    /// `failed` on the next update() and the showing video is not disturbed. Otherwise `done` gets `finished` on the
    /// first update() by which the duration has passed (or the forced result, or `skipped` after skip()). A null
    /// `done` is allowed; the result is then only logged.
    void show(std::string_view placement, Done done);
    /// Forces how the next accepted show() ends: `finished` or `skipped` once the duration has passed, `failed` on
    /// the next update(). Kept until a show() is accepted.
    void set_next_result(AdResult result);
    /// The viewer closes the video: it ends with `skipped` on the next update(). No effect when nothing is showing.
    void skip();

    /// Advances the showing video by `dt` seconds (negative or NaN counts as 0) and delivers the results that are due.
    void update(float dt);

    /// True from an accepted show() until the update() that delivers its result.
    [[nodiscard]] bool is_showing() const { return current_.has_value(); }
    /// Seconds left of the showing video, for a countdown; 0 when nothing is showing or it ends on the next update.
    [[nodiscard]] float remaining_seconds() const;
    /// Placement of the showing video; empty when nothing is showing (or when it is the default placement).
    [[nodiscard]] std::string_view showing_placement() const;

private:
    struct Delivery
    {
        std::uint64_t order = 0;
        std::string placement;
        Done done;
        AdResult result = AdResult::failed;
    };
    struct Showing
    {
        Delivery delivery;
        float remaining = 0.0f;
        bool ends_now = false;
    };

    const Log* log_;
    bool ready_;
    float duration_;
    std::optional<AdResult> forced_;
    std::optional<Showing> current_;
    std::vector<Delivery> due_;
    std::uint64_t next_order_ = 0;
};

} // namespace platform
