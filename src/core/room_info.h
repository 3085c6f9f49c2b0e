// room_info: one row of the room list: the level's name, its member count and the join control.
#pragma once

#include "core/records.h"

#include "platform/scene.h"
#include "platform/ui.h"

#include <memory>

namespace game
{

class main_menu;

/// The component on the room_info row template. Its child "connect" is the join control and calls Click.
class room_info : public platform::Component
{
public:
    room_info() : lr(std::make_shared<LevelRoom>()) {}

    /// The level this row stands for: a fresh record until Init, then the controller's own entry (shared).
    std::shared_ptr<LevelRoom> lr;
    /// The row's children "level_name" and "players_count"; none when the template lacks them.
    platform::Ref<platform::UiLabel> level_name_text;
    platform::Ref<platform::UiLabel> players_in_level;
    /// The scene's one game controller, found by Init.
    platform::Ref<main_menu> main;

    /// Shows the level's name and "members + bots/capacity" ("5/8"), and hides the join control when the members
    /// alone fill the capacity (the controller's room_full).
    void Init(std::shared_ptr<LevelRoom> l);
    /// Enters the row's level through the controller (LoadLevelFromRoom).
    void Click();
};

} // namespace game
