// The player's profile: the stored name and first-start marker, the save file, and the binding of the saved
// weapon records to the weapons of the character template.
#include "core/main_menu.h"
#include "frontend/character_material_changer.h"
#include "frontend/character_parts_changer.h"
#include "frontend/save_file.h"
#include "frontend/sound_values.h"

#include "combat/weapon.h"

#include "platform/dump.h"
#include "platform/storage.h"
#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

namespace
{

constexpr const char* log_source = "profile";
constexpr std::string_view name_key = "PLayerName";
constexpr std::string_view first_load_key = "FirstLoad";
/// Longest name we store and send, in code points; the name field holds as many.
constexpr std::size_t name_limit = 16;

// Only plain names reach the path, so no caller can point a load or a save outside the save folder.
bool is_plain_file_name(const std::string& n)
{
    return !n.empty() && n.size() <= 64 && std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string save_path(const Storage& s, const std::string& file_name)
{
    return s.data_path() + "/saves/" + file_name + ".sav";
}

// A file that cannot be read is kept under a name no earlier backup holds, so nothing a player had is lost.
std::string backup_path(const Storage& s, const std::string& path)
{
    std::string candidate = path + ".bad";
    for (int n = 1; s.exists(candidate); ++n)
        candidate = path + ".bad" + std::to_string(n);
    return candidate;
}

// Control characters and surrounding blanks go, and the length is capped, since the name is shown on every
// member's screen.
std::string clean_name(std::string_view n)
{
    std::string out;
    std::size_t points = 0;
    for (std::size_t i = 0; i < n.size() && points < name_limit;)
    {
        auto b = static_cast<unsigned char>(n[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
        len = std::min(len, n.size() - i);
        if (!(b < 0x20 || b == 0x7f))
        {
            out.append(n.substr(i, len));
            ++points;
        }
        i += len;
    }
    std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    std::size_t last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

void flush_preferences(World& w)
{
    if (Storage* s = w.storage())
        if (Status st = s->preferences().save(); !st.ok())
            w.log().error(log_source, "could not store the preferences: " + st.error().text());
}

} // namespace

void main_menu::CkeckFolder(const std::string&)
{
    Storage* s = world().storage();
    if (!s)
        return;
    if (Status st = s->create_directory(s->data_path() + "/saves"); !st.ok())
        world().log().error(log_source, "could not make the save folder: " + st.error().text());
}

void main_menu::LoadPlayerData(const std::string& file_name)
{
    Log& log = world().log();
    Storage* s = world().storage();
    if (!is_plain_file_name(file_name))
    {
        log.error(log_source, "refused to load the save \"" + file_name + "\": not a plain file name");
        return;
    }
    CkeckFolder(file_name);
    profile_from_file_ = false;

    std::optional<PlayerSave> read;
    // A save still on its way to the disk is what the file is about to hold.
    if (s)
        s->finish_writes();
    if (s && s->exists(save_path(*s, file_name)))
    {
        std::string path = save_path(*s, file_name);
        // Read with the storage's own cap rather than ours, so that an oversized file can still be kept aside.
        Result<std::vector<std::uint8_t>> bytes = s->read_file(path);
        Result<PlayerSave> parsed =
            !bytes.ok() ? Result<PlayerSave>(bytes.error())
            : bytes.value().size() > save_max_file_bytes
                ? Result<PlayerSave>(Error{{}, {}, std::to_string(bytes.value().size()) + " bytes, more than a save holds"})
                : read_player_save(bytes.value());
        if (parsed.ok())
            read = std::move(parsed.value());
        else
        {
            // The file stays as it was under another name; the player starts fresh and the next save writes anew.
            std::string why = parsed.error().path.empty() ? parsed.error().message
                                                          : parsed.error().path + ": " + parsed.error().message;
            std::string kept = backup_path(*s, path);
            bool moved = bytes.ok() && s->write_file_atomic(kept, bytes.value()).ok() && s->remove_file(path).ok();
            log.error(log_source, "the save " + path + " cannot be read (" + why + "); " +
                                      (moved ? "kept it as " + kept : std::string("left it in place")) +
                                      " and started a fresh profile");
        }
    }

    PlayerData& p = *my_player;
    if (read)
    {
        p.skin_index = read->skin;
        p.torso_index = read->torso;
        p.heat_index = read->heat;
        p.face_index = read->face;
        p.weapons_data = std::move(read->weapons);
        p.money = read->money;
        profile_from_file_ = true;
        check_saved_profile(p, log);
    }
    else
    {
        // The same fields as a fresh record has; the name and the rest of the record stay.
        PlayerData fresh;
        p.skin_index = fresh.skin_index;
        p.torso_index = fresh.torso_index;
        p.heat_index = fresh.heat_index;
        p.face_index = fresh.face_index;
        p.weapons_data.reset();
        p.money = fresh.money;
    }
    p.start_weapon = 0;
    ShowMoneuCount();
}

void main_menu::SavePlayerData(const std::string& file_name)
{
    Log& log = world().log();
    if (!is_plain_file_name(file_name))
    {
        log.error(log_source, "refused to save as \"" + file_name + "\": not a plain file name");
        return;
    }
    Storage* s = world().storage();
    PlayerSave save;
    save.skin = my_player->skin_index;
    save.torso = my_player->torso_index;
    save.heat = my_player->heat_index;
    save.face = my_player->face_index;
    save.money = my_player->money;
    // The record holds the very array for the length of the write; it is handed back at once.
    save.weapons = std::move(my_player->weapons_data);
    write_player_save(save, save_bytes_, save_ids_);
    my_player->weapons_data = std::move(save.weapons);
    CkeckFolder(file_name);
    if (!s)
        return;
    // The flush to disk takes milliseconds: it runs on the storage's writer, and ReportSaves tells how it went.
    if (Status st = s->write_file_later(save_path(*s, file_name), save_bytes_); !st.ok())
        log.error(log_source, "the profile was NOT saved: " + st.error().text());
}

void main_menu::ReportSaves()
{
    Storage* s = world().storage();
    if (!s)
        return;
    for (const WriteReport& r : s->take_write_reports())
        if (!r.status.ok())
            world().log().error(log_source, "the profile was NOT saved: " + r.status.error().text());
}

std::string main_menu::GenName()
{
    return "Player" + std::to_string(world().random().range(1111, 9999));
}

void main_menu::SetName(const std::string& n)
{
    std::string name = clean_name(n);
    // Every member shows the name it is sent, so a blank one is replaced here, once, rather than on each screen.
    if (name.empty())
        name = GenName();
    if (Storage* s = world().storage())
    {
        s->preferences().set_string(name_key, name);
        flush_preferences(world());
    }
    my_player->name = name;
}

void main_menu::LoadPlayerSettings()
{
    if (!menu_character)
        menu_character = world().find_with_tag("Player");
    if (SceneObject* c = menu_character.get())
    {
        fit_look(*c);
        LoadCaracter(*c, my_player);
    }

    Storage* s = world().storage();
    Preferences* prefs = s ? &s->preferences() : nullptr;
    // Without a stored name the record's own one (a World without storage keeps it only there) comes before a new one.
    if (prefs && prefs->has_key(name_key))
        SetName(prefs->get_string(name_key));
    else
        SetName(my_player->name && !my_player->name->empty() ? *my_player->name : GenName());

    if (prefs && !prefs->has_key(first_load_key))
    {
        // A surviving save keeps its look even when the preferences were cleared. A first look is saved at once,
        // so quitting before any other save does not lose it.
        if (!profile_from_file_)
        {
            RandomizeCharacter();
            SavePlayerData("ss");
        }
        prefs->set_int(first_load_key, 1);
        flush_preferences(world());
    }
}

void main_menu::LoadPlayerWeaponData()
{
    // 1.
    all_weapons.clear();
    std::vector<weapon*> found;
    if (SceneObject* pattern = character_pattern())
        pattern->get_components_in_children(found, true);
    for (weapon* w : found)
        all_weapons.emplace_back(w);

    // 2.
    auto& records = my_player->weapons_data;
    if (!records || records->empty())
        records = std::vector<std::shared_ptr<WeaponData>>(found.size());

    // 3 and 4. A saved record of the weapon's name wins wherever it is; an empty element is used only when there is
    // none, and without one the array grows, so every weapon is linked to a record that is saved.
    for (weapon* w : found)
    {
        const std::string& name = w->object().name();
        std::shared_ptr<WeaponData> bound;
        for (const auto& r : *records)
            if (r && r->weapon_name && *r->weapon_name == name)
            {
                bound = r;
                break;
            }
        if (!bound)
        {
            bound = std::make_shared<WeaponData>();
            bound->weapon_name = name;
            auto empty = std::find(records->begin(), records->end(), nullptr);
            if (empty != records->end())
                *empty = bound;
            else
                records->push_back(bound);
        }
        w->weapon_data = bound;
    }
}

SceneObject* main_menu::character_pattern()
{
    if (SceneObject* p = character_pattern_.get())
        return p;
    if (!players_prefab)
        return nullptr;
    SceneObject& holder = world().create_object("character_template");
    holder.set_active(false);
    world().keep_across_scenes(holder);
    auto made = world().instantiate(*players_prefab, Vec3{}, Quat{}, &holder);
    if (!made.ok())
    {
        world().log().error(log_source, "no character template to read weapons and looks from: " + made.error().text());
        return nullptr;
    }
    // Only the designer's data is wanted: no body, no physics, no sound, no network view that could count as a
    // character anywhere.
    std::vector<Component*> all;
    made.value()->get_components_in_children(all, true);
    for (Component* c : all)
        if (!dynamic_cast<weapon*>(c) && !dynamic_cast<character_parts_changer*>(c) &&
            !dynamic_cast<character_material_changer*>(c))
            world().destroy(*c);
    character_pattern_ = made.value();
    return made.value();
}

void main_menu::dump_profile(DumpWriter& out) const
{
    const PlayerData& p = *my_player;
    out.begin("profile");
    out.field("name", p.name.value_or(""));
    out.field("skin_index", p.skin_index);
    out.field("torso_index", p.torso_index);
    out.field("heat_index", p.heat_index);
    out.field("face_index", p.face_index);
    out.field("money", p.money);
    out.field("start_weapon", p.start_weapon);
    out.begin_array("weapons");
    if (p.weapons_data)
        for (const auto& r : *p.weapons_data)
        {
            out.begin_element();
            out.field("weapon_name", r && r->weapon_name ? *r->weapon_name : std::string());
            out.field("empty", !r);
            out.field("accuracy", r ? r->accuracy : 0);
            out.field("speed", r ? r->speed : 0);
            out.field("laser", r && r->laser);
            out.end();
        }
    out.end();
    out.end();
}

} // namespace game
