// billing: the start-weapon offer's side of the rewarded-video service, on the game controller's object.
#pragma once

#include "platform/ads.h"
#include "platform/ref.h"
#include "platform/scene.h"

namespace game
{

class main_menu;

class billing : public platform::Component
{
public:
    /// The one placement the offer shows, and whose readiness it asks.
    static constexpr const char* placement = "rewardedVideo";

    platform::Ref<main_menu> main;

    void on_create() override;

    /// Makes an offer when a video is ready and no start weapon is granted yet.
    void CanGetStartWeapon();
    /// Shows the video; a second tap while one plays does nothing.
    void ShowVideoForStartWeapon();
    void HandleShowResultt(platform::AdResult result);
    void VideoResult(bool r);
};

} // namespace game
