// hit_feedback: what the local player's own screen says about the fight: a red flash when its character is hurt,
// scaled by the hit, a marker with a tick where its own shot hit a character, and its health and armour.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

#include <string>

namespace platform
{
class AudioSource;
class CameraComponent;
class UiImage;
class UiLabel;
class UiRect;
} // namespace platform

namespace game
{

class main_menu;

/// On the HUD object "game_window/feedback" with the children "hurt" (an image over the whole screen), "marker"
/// (an image placed where a hit landed) and "status" (the panel with "health/bar", "health/value", "armor/bar" and
/// "armor/value"). Presentation only: it reads the local character and is told of hits; it changes nothing.
class hit_feedback : public platform::Component
{
public:
    /// The hurt flash's colour at its strongest (its alpha is scaled by the hit).
    platform::Color hurt_color{0.75f, 0.04f, 0.03f, 1};
    /// Seconds the hurt flash takes to fade away.
    float hurt_time = 0.45f;
    /// The flash's alpha for the lightest hit and for a hit of the whole health or more.
    float hurt_alpha_min = 0.18f;
    float hurt_alpha_max = 0.6f;
    /// Seconds the hit marker stays.
    float marker_time = 0.3f;
    /// The tick played with the marker.
    std::string hit_sound = "hit_marker";

    void on_create() override;
    void on_frame() override;

    /// The local player's character took `count` hit points (armour included).
    void ShowHurt(int count);
    /// The local player's shot hit a character standing at `at`.
    void ShowHitMarker(platform::Vec3 at);

    /// The hurt flash's alpha now; 0 when none shows.
    [[nodiscard]] float hurt() const { return hurt_; }
    /// True while the hit marker shows.
    [[nodiscard]] bool marker_shown() const { return marker_left_ > 0; }
    /// Hits marked since the start, and hurts shown.
    [[nodiscard]] int markers() const { return markers_; }
    [[nodiscard]] int hurts() const { return hurts_; }

    void dump_state(platform::DumpWriter& out) const override;

private:
    void show_status();
    void place_marker();
    platform::CameraComponent* main_camera();

    platform::Ref<main_menu> main_;
    platform::Ref<platform::UiImage> hurt_image_;
    platform::Ref<platform::UiImage> marker_image_;
    platform::Ref<platform::UiRect> marker_rect_;
    platform::Ref<platform::UiRect> container_;
    platform::Ref<platform::SceneObject> status_;
    platform::Ref<platform::UiImage> health_bar_, armor_bar_;
    platform::Ref<platform::UiLabel> health_value_, armor_value_;
    platform::Ref<platform::AudioSource> aud_;
    platform::Ref<platform::CameraComponent> camera_;
    float hurt_ = 0;
    float hurt_start_ = 0;
    float hurt_age_ = 0;
    float marker_left_ = 0;
    platform::Vec3 marker_at_;
    int markers_ = 0, hurts_ = 0;
    int shown_health_ = -1, shown_armor_ = -1;
};

} // namespace game
