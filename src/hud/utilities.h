// The small stand-alone components: a self-destruct timer, a one-shot random sound, the screenshot key, the
// frames-per-second display and a diagnostic logger.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/task.h"

#include <string>
#include <vector>

namespace platform
{
class AudioSource;
class UiLabel;
} // namespace platform

namespace game
{

/// Destroys its object `time` scaled seconds after it was made (or handed out again by the pool). The wait runs
/// while its object is switched on.
class time_destroy : public platform::Component
{
public:
    float time = 1.0f;

    void on_create() override;
    void on_reuse() override;
    void on_frame() override;

private:
    /// Game time at which the object goes. A per-frame check rather than a timed task: a task's frame is an
    /// allocation at every start, and pooled effects start their count-down many times a second.
    double due_ = 0;
};

/// Plays one of `clips`, chosen at random, once when it is made; nothing with no clips.
class random_sound : public platform::Component
{
public:
    platform::Ref<platform::AudioSource> aud;
    /// Clip names.
    std::vector<std::string> clips;

    void on_create() override;
    void on_reuse() override;
};

/// Q captures the screen to "screen<n>.png" in the screenshots folder of the data folder (the working folder when
/// there is none), with n from 1 to 998 and never overwriting an earlier capture while a free number remains.
/// Without a window it logs that there is nothing to capture.
class screehoter : public platform::Component
{
public:
    void on_frame() override;
};

/// Shows "FPS: " and the mean frame rate of about half a second on its own label, coloured by the running mean:
/// red below 20, yellow from 20 up to 30, green above 30.
class fps_counter : public platform::Component
{
public:
    void on_create() override;
    void on_frame() override;

private:
    platform::Ref<platform::UiLabel> tex;
    float updateInterval = 0.5f;
    float accum = 0;
    float frames = 0;
    float timeleft = 0;
    char decimal_point_ = '.';
};

/// Writes its object's forward direction to the debug log every frame, and "111111111" on a trigger contact.
class test : public platform::Component
{
public:
    void on_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
};

} // namespace game
