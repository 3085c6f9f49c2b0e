// main_menu: the one game controller. It lives from "init" to the end of the run, owns the menus, the scene
// flow, the connection and the room list, the shared records and all match state. Its operations are defined in
// the files named above each group.
#pragma once

#include "core/peer_faults.h"
#include "core/records.h"

#include "platform/net_client.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/task.h"
#include "platform/ui.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace game
{

// The registry's characters are held by their network views, the kill list's rows and the level's pickup points
// by their components; the header needs the names only.
class net_view;
// The template's weapons, the video offer and the upgrade card of the front end; the header needs the names only.
class weapon;
class billing;
class weapon_card;
class player_list_info;
class level_object;
class follow_cam;

class main_menu : public platform::Component, public platform::NetListener
{
public:
    // core/main_menu.cpp
    main_menu();
    void on_create() override;
    void dump_state(platform::DumpWriter& out) const override;

    // --- Records and collections ---
    std::shared_ptr<PlayerData> my_player;
    std::vector<std::shared_ptr<LevelRoom>> rooms;
    std::shared_ptr<LevelRoom> temp_room;
    std::vector<std::shared_ptr<PlayerData>> bots;
    std::vector<std::shared_ptr<PlayerData>> my_bots;
    std::vector<platform::Ref<net_view>> all_players;
    std::vector<platform::Ref<player_list_info>> players_list;
    std::vector<platform::Ref<platform::SceneObject>> chat_massages;
    std::vector<platform::Ref<level_object>> level_objects;
    std::vector<platform::Ref<platform::SceneObject>> spawn_points;
    std::vector<platform::Ref<weapon>> all_weapons;
    platform::Ref<platform::SceneObject> menu_character;
    /// The level's follow camera, found when the level has loaded.
    platform::Ref<follow_cam> cam_controll;

    // --- Match and timing state ---
    std::string state;
    float timer = 0;
    float respawn_time = 3.0f;
    float chat_time_clear = 2.0f;
    float chat_timer = 0;
    int my_kills = 0;
    int my_deaths = 0;
    int temp_start_weapon_for_get = 0;

    // --- Designer templates ---
    platform::TemplateRef weapon_card_prefab;
    platform::TemplateRef room_info;
    platform::TemplateRef players_prefab;
    platform::TemplateRef player_info_obj;
    platform::TemplateRef player_listunit;
    platform::TemplateRef chat_unit;
    platform::TemplateRef money_prefab;

    // --- Other component on the controller's object ---
    platform::Ref<billing> bill;

    // --- Child objects found on creation, in lookup order ---
    platform::Ref<platform::SceneObject> lobby_window;
    platform::Ref<platform::SceneObject> characters_window;
    platform::Ref<platform::UiTextInput> player_name_input;
    platform::Ref<platform::SceneObject> weapons_root;
    platform::Ref<platform::SceneObject> weapons_scrool;
    platform::Ref<platform::SceneObject> money_root;
    platform::Ref<platform::SceneObject> money_window;
    platform::Ref<platform::UiLabel> money_text;
    platform::Ref<platform::SceneObject> no_money_window;
    platform::Ref<platform::SceneObject> rooms_window;
    platform::Ref<platform::SceneObject> wait_rooms_image;
    platform::Ref<platform::SceneObject> rooms_scrool;
    platform::Ref<platform::SceneObject> get_start_weapon_root;
    platform::Ref<platform::SceneObject> get_start_weapon_button;
    platform::Ref<platform::UiImage> get_start_weapon_ico;
    platform::Ref<platform::SceneObject> get_start_weapon_get;
    platform::Ref<platform::SceneObject> wait_respawn_window;
    platform::Ref<platform::SceneObject> armor_button;
    platform::Ref<platform::SceneObject> killer_name_window;
    platform::Ref<platform::UiLabel> killer_name;
    /// The whole seconds the wait has left, child "seconds" of the wait window.
    platform::Ref<platform::UiLabel> respawn_seconds;
    platform::Ref<platform::SceneObject> game_main_window;
    platform::Ref<platform::SceneObject> player_controlls_window;
    platform::Ref<platform::SceneObject> player_list_root;
    platform::Ref<platform::SceneObject> players_infos_rect;
    platform::Ref<platform::SceneObject> weapons_buttons_root;
    platform::Ref<platform::SceneObject> chat;
    platform::Ref<platform::SceneObject> chat_root;
    platform::Ref<platform::UiTextInput> chat_input;
    platform::Ref<platform::SceneObject> connect_error;
    platform::Ref<platform::SceneObject> exit_from_game_window;
    std::vector<platform::Ref<platform::SceneObject>> weapons_buttons;
    std::vector<platform::Ref<platform::UiLabel>> weapon_buttons_bullets_texts;
    platform::Ref<platform::SceneObject> loading_splash;

    // core/scene_flow.cpp
    void SceneLoaded(const std::string& scene);
    void LoadLevel(std::string ln, bool in_out);
    void LoadLevelFromRoom(std::shared_ptr<LevelRoom> lr);
    void GoToTutorial();
    bool Timer(float t);
    void ExitFromGame();
    void ExitFromGameYes();
    void ExitFromGameNo();
    void on_frame() override;

    // core/lobby.cpp
    void ConnectToService();
    void DisconnectCloseLevels();
    void RepaintRooms(const std::vector<std::shared_ptr<LevelRoom>>& levels);
    void ClearRoomsList();
    void ConnectErrror(bool exit);
    void ConnectErrorOk();
    void ClearPlayersAfterDisconect();
    void ConnectToRoom(const std::shared_ptr<LevelRoom>& lr);
    void on_connected_to_master() override;
    void on_room_list(std::span<const platform::RoomInfo> list) override;
    void on_disconnected(platform::DisconnectCause cause, const std::string& detail) override;
    void on_join_room_failed(const std::string& cause) override;
    /// Whether a level's row is full: only while the service lists its room with a capacity (0 is no limit) that
    /// the members fill; an unlisted level is full when its own capacity is (a capacity of 0 has no join).
    [[nodiscard]] bool room_full(const LevelRoom& level) const;
    /// The capacity the designer gave a level, whatever the service lists for its room now.
    [[nodiscard]] int designer_capacity(const LevelRoom& level) const;

    // match/registry.cpp
    void RespawnMyPlayer();
    void SetRespawnPos(const std::shared_ptr<PlayerData>& pd);
    void Respawn(const std::shared_ptr<PlayerData>& pd);
    void SendMyPlayerDataToConnectedPlayer(const std::shared_ptr<PlayerData>& pd, int to_id, bool to_others);
    void SendRemovePlayer(int id);
    void CreateCustomPlayer(const platform::Value::ObjectArray& data);
    void RemoveCustomPlayer(int id);
    void on_joined_room() override;
    void on_member_entered(int member) override;
    void on_member_left(int member) override;
    /// Whether member `sender` runs participant `id`: its own player, or a bot whose character here names it
    /// as the owner.
    [[nodiscard]] bool runs_participant(int sender, int id) const;
    /// Distinct bots here owned by `member`, leaving out the participant `except_id`.
    [[nodiscard]] int bots_run_by(int member, int except_id) const;

    // match/pickups.cpp
    void on_master_changed(int new_master) override;
    void GetLevelObjects();
    void SendObjectsIDsToConnectedPlayer(int plid);
    void GetObjectsIDs(const platform::Value::ObjectArray& data);
    void SendRemoveLevelObject(int oid);
    void RemoveLevelObject(int oid);
    void SendCreateLevelObject(int oid);
    void CreateLevelObject(int oid);
    void CheckEmptyLevelObjects();

    // net/room_events.cpp
    void on_event(std::uint8_t code, const platform::Value& content, int sender) override;
    /// Events that members' own rules would never send, counted per member and logged at most once a second.
    PeerFaults peer_faults;
    /// Logs (through peer_faults) the event being delivered, from `member`, that was dropped or cut, and why; once
    /// however many parts of the game report it.
    void report_peer(int member, std::uint8_t code, std::string_view what);

    // match/chat.cpp
    void OpenChatInput();
    void EnterToChatEnded(const std::string& s);
    void SayToChat(const std::string& m);
    void MessageFromLan(int owner, const std::string& s);
    void ClearChat(bool all);

    // match/scoreboard.cpp
    void ClearPlayerList();
    void AddPlayerToList(int id, const std::string& n, int kills, bool is_my);
    void RemovePlayerFromList(int id);
    void SortPlayerList();

    // match/bots.cpp
    platform::Task WaitForBots();
    void SpawnBots(int count);
    void RespawnBot(const std::shared_ptr<PlayerData>& pd);
    void SetBotToRespawn(int id);
    platform::Task WaitRespawnBot(std::shared_ptr<PlayerData> bot_data);
    void SendMyBotsToNewPlayer(int target_player);
    void RemovePlayerBots(int id);
    /// Whether a bot record that member `sender` announced under `id` may be built here: not the identity of one of
    /// this member's bots, unless this member gives its own up (the higher member number does).
    [[nodiscard]] bool accept_bot_record(int sender, int id);

    // match/deaths.cpp
    void IAmDead(int killer_id, bool bot, int id, platform::Vec3 pos);
    void CheckGetArmor();
    void ShowKillerName(int id);
    /// Writes the whole seconds left of the respawn wait into the wait window, counting down from `respawn_time`.
    void ShowRespawnCountdown();
    void GetArmor();
    void SendMyKiller(int killer_id);
    void CreateMoneyFromDeath(int id, platform::Vec3 pos);
    void AddKillToPlayer(int id);
    void CreateMoney(const platform::Value::ObjectArray& data);
    void GetMoney();

    // match/match_dump.cpp
    void dump_match(platform::DumpWriter& out) const;

    // hud/player_info.cpp
    void CreatePlayerInfo(const std::shared_ptr<PlayerData>& pd);

    // input/follow_cam.cpp
    /// The level's one follow camera (none when the level has none, with a log line).
    void find_follow_cam();

    // frontend/profile.cpp
    void LoadPlayerSettings();
    std::string GenName();
    void SetName(const std::string& n);
    void SavePlayerData(const std::string& file_name);
    /// Logs the background saves that failed since the last frame.
    void ReportSaves();
    void LoadPlayerData(const std::string& file_name);
    void LoadPlayerWeaponData();
    void CkeckFolder(const std::string& f);

    // frontend/customisation.cpp
    void LoadCaracter(platform::SceneObject& character, const std::shared_ptr<PlayerData>& pd);
    void RandomizeCharacter();
    void ChangeSkinPart(int index);
    void ChangeFacePart(int index);
    void ChangeTorsoPart(int index);
    void ChangeHeatPart(int index);
    void OpenCharacterSetup();
    void CloseCharacterSetup();

    // frontend/upgrades.cpp
    void FillWeapons();
    void OpenWeapons();
    void CloseWeapons();
    void PluseWeaponAccuracy(const std::string& wname, weapon_card& self);
    void PluseWeaponSpeed(const std::string& wname, weapon_card& self);
    void BayWeaponLaser(const std::string& wname, weapon_card& self);
    void AddMoney(int count);
    void ShowMoneuCount();
    void NoMoney();
    void NoMoneyCansel();

    // frontend/start_weapon.cpp
    void CanGetStartWeapon();
    int ChoseStartWeapon();
    void GetStartWeapon();
    void GetStartWeaponResult(bool r);

    // combat/weapon_slots.cpp
    void GetAwalableWeapons();
    void CheckBullets();
    void ChangeWeapon(int i);
    void GetNewWeapon(int index);
    void RenewBullets(int weapon_index, int c);

private:
    platform::Task fade(std::string ln, bool in_out);
    platform::SceneObject* need_child(platform::SceneObject* under, const char* path);
    template <typename T> T* need_component(platform::SceneObject* under, const char* path);

    // core/lobby.cpp
    /// A level whose room the service lists now, with what its record held before the listing replaced it.
    struct Listing
    {
        const LevelRoom* level = nullptr;
        int designer_capacity = 0;
        bool unlimited = false;
    };
    std::vector<Listing> listings_;
    [[nodiscard]] const Listing* listing(const LevelRoom& level) const;
    /// Gives every listed level back its designer's values.
    void forget_listings();

    // net/room_events.cpp: one check-and-decode step per room event code
    void on_announcement(const platform::Value& content, int sender);
    void on_removal(const platform::Value& content, int sender);
    void on_level_object_table(const platform::Value& content, int sender);
    void on_level_object_removal(const platform::Value& content, int sender);
    void on_level_object_creation(const platform::Value& content, int sender);
    void on_kill(const platform::Value& content, int sender);
    void on_money_drop(const platform::Value& content, int sender);
    void on_chat_line(const platform::Value& content, int sender);
    void drop_event(std::uint8_t code, int sender, const std::string& why);
    // match/bots.cpp
    void give_up_bot(PlayerData& pd);
    platform::Task ReplaceBot();
    /// Own bots between their death and their respawn.
    std::vector<int> bots_awaiting_respawn_;

    /// Members whose money drop (event 7) announced a death that their kill report (event 6) has not yet followed.
    std::vector<int> deaths_awaiting_killer_;

    // match/deaths.cpp
    /// Whether a money drop for participant `victim` is the first death report of its current body here; false
    /// for a participant without a character here or a body whose death was already reported.
    [[nodiscard]] bool first_death_report(int victim);
    /// Bodies whose death a money drop has reported.
    std::vector<platform::Ref<net_view>> reported_deaths_;

    // match/chat.cpp
    /// How many lines a member may still send at once, counted up with time.
    struct chat_allowance
    {
        int member = 0;
        float lines = 0;
        double since = 0;
        bool dropping = false;
    };
    [[nodiscard]] bool chat_allowed(int sender);
    std::vector<chat_allowance> chat_allowances_;

    // frontend/start_weapon.cpp
    /// Fetches `bill`, the billing component on the controller's own object.
    void find_bill();
    /// The offer check of a new connection: only while the offer panel is not on screen.
    void offer_start_weapon_on_connect();

    // frontend/profile.cpp
    /// The profile's part of a world dump: name, look, money, each weapon's levels and laser.
    void dump_profile(platform::DumpWriter& out) const;
    /// Whether the last LoadPlayerData found a readable save file (the first-start look is drawn only without one).
    bool profile_from_file_ = false;
    /// The bytes of the last save, kept so that a save allocates nothing once the buffer has grown.
    std::vector<std::uint8_t> save_bytes_;
    std::vector<std::int32_t> save_ids_;
    /// One inactive copy of the character template, kept for the run and stripped of all but its weapons and look
    /// changers: the designer's weapons, prices and looks are read from it. Made on first use.
    platform::SceneObject* character_pattern();
    platform::Ref<platform::SceneObject> character_pattern_;

    // frontend/customisation.cpp
    /// Gives a character model without look changers (the menu's) those of the character template, slot by slot.
    void fit_look(platform::SceneObject& character);
};

/// Registers main_menu and room_info with their designer fields and the operations the windows call.
void register_core_components(platform::Registry& registry);

} // namespace game
