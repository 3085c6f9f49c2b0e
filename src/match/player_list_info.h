// player_list_info: one row of the kill list, a participant's name and kill count.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

#include <string>

namespace platform
{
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

    void Init(int i, const std::string& n, int k, bool is_my);
    void AddKill();
    void dump_state(platform::DumpWriter& out) const override;
};

} // namespace game
