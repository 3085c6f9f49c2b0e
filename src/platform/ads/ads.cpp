// The rewarded-video stand-in: a timer per shown video and a queue of results handed out by update().
#include "platform/ads.h"

#include <algorithm>
#include <cmath>

namespace platform
{

namespace
{

// Counts down the time of one pretend video and hands each show() call its result through a
// callback. show() numbers every request, then either makes it current_ or, when refused, queues
// it in due_ as failed. skip() merely marks current_, so nothing reaches a caller before update()
// gathers the due results, logs them and calls back.
constexpr std::string_view log_source = "ads";

std::string shown_name(std::string_view placement)
{
    return placement.empty() ? std::string("(default)") : std::string(placement);
}

} // namespace

std::string_view ad_result_name(AdResult result)
{
    switch (result)
    {
    case AdResult::failed: return "failed";
    case AdResult::skipped: return "skipped";
    case AdResult::finished: return "finished";
    }
    return "failed";
}

// An infinite or NaN duration would never count down to its end, so it becomes 0, as a negative
// one does.
Ads::Ads(const AdsDef& def, const Log& log)
    : log_(&log), ready_(def.ready),
      duration_(std::isfinite(def.duration_seconds) ? std::max(0.0f, def.duration_seconds) : 0.0f)
{
}

bool Ads::is_ready(std::string_view) const
{
    return ready_ && !current_;
}

void Ads::set_ready(bool ready)
{
    ready_ = ready;
}

void Ads::show(std::string_view placement, Done done)
{
    Delivery delivery{.order = next_order_++, .placement = std::string(placement), .done = std::move(done),
                      .result = AdResult::failed};
    if (!ready_ || current_)
    {
        const char* why = current_ ? "a video is already showing" : "no video ready";
        log_->info(log_source, shown_name(placement) + ": " + why);
        due_.push_back(std::move(delivery));
        return;
    }
    AdResult result = forced_.value_or(AdResult::finished);
    // Used up only past the refusal above, so a refused show() leaves the forced result for the
    // next one.
    forced_.reset();
    delivery.result = result;
    current_ = Showing{.delivery = std::move(delivery), .remaining = duration_, .ends_now = result == AdResult::failed};
    log_->info(log_source, shown_name(placement) + ": showing");
}

void Ads::set_next_result(AdResult result)
{
    forced_ = result;
}

void Ads::skip()
{
    if (!current_)
        return;
    current_->delivery.result = AdResult::skipped;
    current_->ends_now = true;
}

void Ads::update(float dt)
{
    // Written as a negated test so that NaN, which is never greater than 0, also becomes 0.
    if (!(dt > 0.0f))
        dt = 0.0f;
    // Taken out first: a callback may show() again, and that result belongs to a later update.
    std::vector<Delivery> due;
    due.swap(due_);
    if (current_)
    {
        current_->remaining -= dt;
        // Slack for float sums, so ten steps of 0.05 s end a 0.5 s video on the tenth, not an eleventh.
        if (current_->ends_now || current_->remaining <= 1e-5f)
        {
            due.push_back(std::move(current_->delivery));
            // Cleared before the callbacks run, so one of them can already start the next video.
            current_.reset();
        }
    }
    // A video with order 0 is appended behind a refused call with order 1; sorting puts it first
    // again.
    std::sort(due.begin(), due.end(), [](const Delivery& a, const Delivery& b) { return a.order < b.order; });
    for (Delivery& d : due)
    {
        log_->info(log_source, shown_name(d.placement) + ": " + std::string(ad_result_name(d.result)));
        if (d.done)
            d.done(d.result);
    }
}

float Ads::remaining_seconds() const
{
    if (!current_ || current_->ends_now)
        return 0.0f;
    return std::max(0.0f, current_->remaining);
}

std::string_view Ads::showing_placement() const
{
    // Points into current_, so the view must not be used after the update() that ends the video.
    return current_ ? std::string_view(current_->delivery.placement) : std::string_view();
}

} // namespace platform
