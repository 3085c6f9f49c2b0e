// player_info: the overhead label of one character, its name with a health and an armour bar, that follows the
// character on screen and goes with it.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/task.h"

#include <string>

namespace platform
{
class CameraComponent;
class UiImage;
class UiLabel;
class UiRect;
} // namespace platform

namespace game
{

class label_target;

class player_info : public platform::Component
{
public:
    /// Set by Init; until then the label does nothing.
    bool inited = false;
    /// The character followed: its player_controller, read through label_target.
    platform::Ref<platform::Component> target;
    /// The label's own rectangle.
    platform::Ref<platform::UiRect> self_rect;
    /// The target's last projected screen point (pixels, y up; z is the depth).
    platform::Vec3 screen_point;
    /// That point in the container's local units.
    platform::Vec2 point_in_rect;
    /// The container's rectangle.
    platform::Ref<platform::UiRect> screen_rect;
    platform::Ref<platform::UiLabel> name_text;
    platform::Ref<platform::UiImage> health_bar;
    platform::Ref<platform::UiImage> armor_bar;
    /// Added to the target's world position before it is projected.
    platform::Vec3 world_offset{0, 1, 0};
    /// Added on screen, in the container's units (+y is up).
    platform::Vec2 pos_offset{0, 30};

    /// Binds the label to its character `t` (a component that is a label_target) inside the container `sr`, with
    /// the name `n`.
    void Init(platform::Component& t, platform::UiRect& sr, const std::string& n);

    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

    /// A fill of `value` over `max` in 0..1; a maximum of 0 or less fills nothing.
    [[nodiscard]] static float fill(int value, int max);

private:
    platform::Task WaitFrame();
    /// Shows or hides the name and the bars.
    void show_parts(bool on);
    [[nodiscard]] platform::CameraComponent* main_camera();

    /// The label_target side of `target`, found once per target rather than cast every frame.
    [[nodiscard]] const label_target* values_of(const platform::Component& t);

    platform::Ref<platform::CameraComponent> camera_;
    platform::Handle values_handle_;
    const label_target* values_ = nullptr;
    /// Whether the first frame has passed, and whether the parts are on screen now.
    bool first_frame_done_ = false;
    bool parts_shown_ = false;
    bool in_front_ = true;
};

} // namespace game
