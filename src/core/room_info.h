// room_info: one row of the room list: the level's name, its member count and the join control.
#pragma once

#include "core/records.h"

#include "platform/scene.h"
#include "platform/ui.h"

#include <memory>

namespace game
{

class main_menu;

class room_info : public platform::Component
{
public:
    room_info() : lr(std::make_shared<LevelRoom>()) {}

    std::shared_ptr<LevelRoom> lr;
    platform::Ref<platform::UiLabel> level_name_text;
    platform::Ref<platform::UiLabel> players_in_level;
    platform::Ref<main_menu> main;

    void Init(std::shared_ptr<LevelRoom> l);
    void Click();
};

} // namespace game
