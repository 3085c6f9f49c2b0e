// Sound as components: a source that follows its object, and the listener the mix is heard from.
#pragma once

#include "platform/audio.h"
#include "platform/scene.h"

#include <string>

namespace platform
{

class AudioSource : public Component
{
public:
    /// The source's own clip by name (from the World's clips); empty for one-shots only.
    std::string clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool play_on_awake = false;
    bool spatial = true;
    float min_distance = 1;
    float max_distance = 50;

    void on_create() override;
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    void on_frame() override;
    /// Silent again, with the designer's clip, pitch and loop.
    void on_reuse() override;

    void play();
    void stop();
    /// Switches to the named clip (an unknown name is logged and leaves the source silent).
    void set_clip(const std::string& name);
    void set_pitch(float p);
    void set_loop(bool l);
    /// Plays a clip over whatever else plays on this source; several overlap.
    void play_one_shot(const std::string& clip_name, float volume_scale = 1);
    [[nodiscard]] bool is_playing() const;
    [[nodiscard]] SourceId id() const { return id_; }

private:
    ClipHandle find(const std::string& name) const;
    SourceId id_{};
    std::string designer_clip_;
    float designer_pitch_ = 1;
    bool designer_loop_ = false;
};

/// The ears of the mix; only an enabled listener on an active object counts.
class AudioListener : public Component
{
public:
    void on_frame() override;
};

void register_audio_components(Registry& registry);

} // namespace platform
