// player_list_info: one row of the kill list, a participant's name and kill count.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

#include <string>

namespace platform
{
class UiImage;
class UiLabel;
} // namespace platform

namespace game
{

class player_list_info : public platform::Component
{
public:
    /// The row's text: the first label on the row object or below it.
    platform::Ref<platform::UiLabel> txt;
    /// The participant's net_id.
    int id = 0;
    std::string player_name;
    int kills = 0;
    /// Colour of the local player's row.
    platform::Color my_color{1.0f, 0.82f, 0.25f, 1};
    /// A kill lights the row up in this colour, fading back over `flash_time` seconds.
    platform::Color flash_color{0.98f, 0.62f, 0.18f, 0.95f};
    float flash_time = 0.9f;

    void Init(int i, const std::string& n, int k, bool is_my);
    void AddKill();
    void on_frame() override;
    /// How lit the row is by its last kill, 1 at the kill down to 0.
    [[nodiscard]] float flash() const { return flash_time > 0 ? flash_left_ / flash_time : 0.0f; }
    void dump_state(platform::DumpWriter& out) const override;

private:
    void show_flash();

    platform::Ref<platform::UiImage> back_;
    platform::Color back_color_, text_color_;
    float flash_left_ = 0;
};

} // namespace game
