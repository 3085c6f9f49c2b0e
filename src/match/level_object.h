// Pickup points, the items they hold and the money a dead character leaves behind.
#pragma once

#include "core/records.h"

#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <string>
#include <vector>

namespace platform
{
class AudioSource;
class Collider;
} // namespace platform

namespace game
{

class main_menu;

/// One pickup point of a level. The room master counts a taken item's time down ("wait_spawn") and announces the
/// new one; every member watches the item it shows ("wait_pickup") and reports it gone once ("wait").
class level_object : public platform::Component
{
public:
    /// The point's identity in the room: its position in the level's list of points, the same on every member.
    int id = 0;
    /// What the designer meant the point to hold; the item's own kind decides what it gives.
    LevelObjectType obj_type = LevelObjectType::health;
    /// The item the point watches, or none.
    platform::Ref<platform::SceneObject> obj;
    /// Item templates; the first is the one the point makes.
    std::vector<platform::TemplateRef> all_objects;
    bool awalable = false;
    platform::Ref<main_menu> main;
    std::string state = "wait";
    /// Seconds before a taken item comes back.
    float spawn_time = 10.0f;
    float spawn_timer = 0;
    platform::Ref<platform::AudioSource> aud;

    void on_create() override;
    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

    void Init(int i, bool aw);
    void CreateObject();
    void RemoveObject();
    void StartTimer();
};

/// A pickup item: collected by the member that runs the character walking into it.
class pickuped_object : public platform::Component
{
public:
    LevelObjectType obj_type = LevelObjectType::health;

    void on_create() override;
    void on_reuse() override { taken_ = false; }
    void on_trigger_enter(platform::Collider& other) override;

private:
    /// Two colliders of one character can enter in the same physics step; the item gives once.
    bool taken_ = false;
};

/// A dropped money item: every member removes its own copy when any character touches it there.
class money_object : public platform::Component
{
public:
    void on_reuse() override { taken_ = false; }
    void on_trigger_enter(platform::Collider& other) override;

private:
    bool taken_ = false;
};

/// The names the designer data uses for the item kinds ("health", "machinegun_bullets", ...).
[[nodiscard]] const char* level_object_type_name(LevelObjectType t);

} // namespace game
