// The profile: first start, the stored name, loading and saving the save file, the weapon records and bad files.
#include "frontend/character_parts_changer.h"
#include "menu_fixture.h"

#include "combat/weapon.h"

#include <gtest/gtest.h>

#include <regex>

using game::PlayerSave;
using test::Menu;
using test::record;

namespace
{

// Follows the player's profile through first start, loading, correcting and saving. Constructing a
// Menu runs the game from "init" to the lobby and loads the profile on the way, so a test that
// needs a save file must write it first. A second Menu on the same folder plays the next run,
// while reload_lobby() loads again within one run. Results are checked in four places: the record
// in memory, the save file, the preferences and the log. Saves are written in the background, so
// tests wait for finish_writes(), directly or through saved(), before they touch the file.
std::vector<std::string> template_weapon_names(const Menu& g)
{
    std::vector<std::string> names;
    for (const auto& w : g.menu->all_weapons)
        names.push_back(w->object().name());
    return names;
}

// Reads in binary so that contents compare byte for byte. A missing file yields an empty string,
// which then fails the comparison with the expected bytes.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order is skin, torso, heat, face, money. Without `weapons` the save holds no array at all,
// which is not the same as an empty one.
PlayerSave saved_look(int skin, int torso, int heat, int face, int money,
                      std::optional<std::vector<std::shared_ptr<game::WeaponData>>> weapons = std::nullopt)
{
    PlayerSave s;
    s.skin = skin;
    s.torso = torso;
    s.heat = heat;
    s.face = face;
    s.money = money;
    s.weapons = std::move(weapons);
    return s;
}

} // namespace

TEST(Profile, FirstStartDrawsALookAndANameAndKeepsBoth)
{
    test::TempFolder dir;
    int skin = 0, torso = 0, heat = 0, face = 0;
    std::string name;
    {
        // The inner scope ends the first run, storage included, before another Menu opens the same
        // folder.
        Menu g(dir.path());
        name = g.me().name.value_or("");
        EXPECT_TRUE(std::regex_match(name, std::regex("Player[0-9]{4}"))) << name;
        // The key's odd capitals are part of the stored data: spelled otherwise, names already
        // saved under it would not be found.
        EXPECT_EQ(g.prefs().get_string("PLayerName"), name);
        EXPECT_EQ(g.prefs().get_int("FirstLoad"), 1);
        EXPECT_EQ(g.me().money, 0);
        ASSERT_TRUE(g.me().weapons_data);
        ASSERT_EQ(g.me().weapons_data->size(), 4u);
        EXPECT_EQ(template_weapon_names(g), (std::vector<std::string>{"gun", "machinegun", "shotgun", "bazooka"}));
        for (std::size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ((*g.me().weapons_data)[i]->weapon_name, template_weapon_names(g)[i]);
            // Compares pointers, not contents: the weapon and the profile must share one record,
            // so that an upgrade made through the weapon is in the array that gets saved.
            EXPECT_EQ(g.menu->all_weapons[i]->weapon_data, (*g.me().weapons_data)[i]);
        }
        // A drawn look fills every slot, and the menu character wears it.
        EXPECT_GE(g.me().torso_index, 0);
        EXPECT_GE(g.me().heat_index, 0);
        EXPECT_GE(g.me().face_index, 0);
        std::vector<game::character_parts_changer*> slots;
        g.menu->menu_character->get_components_in_children(slots);
        // Without this count the loop below would also pass for a character with no slots.
        ASSERT_EQ(slots.size(), 3u);
        for (auto* s : slots)
            EXPECT_TRUE(s->cur_part_obj) << s->object().path();
        skin = g.me().skin_index, torso = g.me().torso_index, heat = g.me().heat_index, face = g.me().face_index;
    }
    // Quitting straight away keeps that look: the next run shows it and draws no other.
    Menu again(dir.path(), {.seed = 99});
    EXPECT_EQ(again.me().name, name);
    EXPECT_EQ(again.me().skin_index, skin);
    EXPECT_EQ(again.me().torso_index, torso);
    EXPECT_EQ(again.me().heat_index, heat);
    EXPECT_EQ(again.me().face_index, face);
}

TEST(Profile, ClearedPreferencesKeepTheSavedLook)
{
    test::TempFolder dir;
    // A save file with no preferences beside it: FirstLoad is missing as on a first start, yet no
    // new look may be drawn over the saved one. The -1 is the torso's empty slot, a valid choice
    // that has to survive the load.
    test::write_save(dir.path(), saved_look(3, -1, 1, 2, 250));
    Menu g(dir.path());
    EXPECT_EQ(g.me().skin_index, 3);
    EXPECT_EQ(g.me().torso_index, -1);
    EXPECT_EQ(g.me().heat_index, 1);
    EXPECT_EQ(g.me().face_index, 2);
    EXPECT_EQ(g.me().money, 250);
    EXPECT_TRUE(g.prefs().has_key("FirstLoad"));
    // The empty torso slot stays empty on the menu character.
    std::vector<game::character_parts_changer*> slots;
    g.menu->menu_character->get_components_in_children(slots);
    for (auto* s : slots)
        if (s->ptype == game::CharacterPartType::torso)
        {
            EXPECT_EQ(s->cur_part_index, -1);
            EXPECT_FALSE(s->cur_part_obj);
        }
}

TEST(Profile, LoadResetsTheStartWeaponButKeepsTheName)
{
    test::TempFolder dir;
    Menu g(dir.path());
    g.menu->SetName("Anna");
    // Changed in memory only. The reload must put start_weapon back to 0 but leave net_id at 5, so
    // a load resets some fields of the record and does not replace it whole.
    g.me().start_weapon = 2;
    g.me().net_id = 5;
    g.reload_lobby();
    EXPECT_EQ(g.me().start_weapon, 0);
    EXPECT_EQ(g.me().name, "Anna");
    EXPECT_EQ(g.me().net_id, 5);
    // Without a file too: a deleted save resets the profile's fields only.
    g.world->storage()->finish_writes();
    std::filesystem::remove(g.save_path());
    // Never saved, so a 0 after the reload shows that money is reset even when there is no file to
    // read.
    g.me().money = 77;
    g.me().start_weapon = 1;
    g.reload_lobby();
    EXPECT_EQ(g.me().money, 0);
    EXPECT_EQ(g.me().start_weapon, 0);
    EXPECT_EQ(g.me().name, "Anna");
}

// Each case loads a saved array, checks which record every weapon got, then saves and checks that
// no named record was lost. Binding goes by weapon_name, so the position in the array carries no
// meaning.
TEST(Profile, SavedRecordsAreBoundByNameWhateverTheOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::shared_ptr<game::WeaponData>> saved;
        /// Levels of gun, machinegun, shotgun, bazooka after the load, and the array's length.
        std::array<int, 4> accuracy;
        // The unknown laser_rifle keeps its place, which makes the first array 5 long. In the
        // second, machinegun and bazooka have no record and take the two empty elements, so it
        // stays at 4. In the third, the two missing weapons are appended: 2 + 2 = 4.
        std::size_t length;
    };
    const Case cases[] = {
        {"reversed, with a record no weapon has",
         {record("bazooka", 4), record("laser_rifle", 5), record("shotgun", 3), record("machinegun", 2),
          record("gun", 1)},
         {1, 2, 3, 4},
         5},
        // The saved record of a weapon wins over an empty element before it.
        {"an empty element before the weapon's own record",
         {nullptr, record("shotgun", 6), nullptr, record("gun", 2)},
         {2, 0, 6, 0},
         4},
        // A full array from a build with fewer weapons grows, so every weapon's upgrades reach the file.
        {"full array without some weapons", {record("gun", 3), record("shotgun", 1)}, {3, 0, 1, 0}, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        test::write_save(dir.path(), saved_look(0, 0, 0, 0, 0, c.saved));
        Menu g(dir.path());
        ASSERT_EQ(g.menu->all_weapons.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
        {
            game::weapon& w = *g.menu->all_weapons[i];
            EXPECT_EQ(w.weapon_data->weapon_name, w.object().name());
            EXPECT_EQ(w.weapon_data->accuracy, c.accuracy[i]) << w.object().name();
            // Searches by pointer: a weapon bound to a copy would show the right levels here, but
            // its later upgrades would not be saved.
            EXPECT_NE(std::find(g.me().weapons_data->begin(), g.me().weapons_data->end(), w.weapon_data),
                      g.me().weapons_data->end());
        }
        EXPECT_EQ(g.me().weapons_data->size(), c.length);
        // What the array held is saved again, unknown records included.
        g.menu->SavePlayerData("ss");
        PlayerSave back = g.saved();
        ASSERT_TRUE(back.weapons);
        EXPECT_EQ(back.weapons->size(), c.length);
        for (const auto& r : c.saved)
        {
            // Empty elements have no name to look for; the length check above already covers them.
            if (!r)
                continue;
            EXPECT_NE(std::find_if(back.weapons->begin(), back.weapons->end(),
                                   [&](const auto& b) { return b && b->weapon_name == r->weapon_name; }),
                      back.weapons->end());
        }
    }
}

TEST(Profile, OutOfRangeSavedValuesBecomeTheNearestSoundOnes)
{
    test::TempFolder dir;
    // Values go to the nearest end of their range: skin 99 to 5, torso -5 to -1, face 7 to 2,
    // money -50 to 0, gun accuracy 9 to 6 and its speed -2 to 0. Heat 1 and the shotgun's 6 are
    // already in range and must not move, which shows that 6 itself is allowed.
    test::write_save(dir.path(), saved_look(99, -5, 1, 7, -50, std::vector{record("gun", 9, -2), record("shotgun", 6, 6)}));
    Menu g(dir.path());
    EXPECT_EQ(g.me().skin_index, 5);
    EXPECT_EQ(g.me().torso_index, -1);
    EXPECT_EQ(g.me().heat_index, 1);
    EXPECT_EQ(g.me().face_index, 2);
    EXPECT_EQ(g.me().money, 0);
    EXPECT_EQ((*g.me().weapons_data)[0]->accuracy, 6);
    EXPECT_EQ((*g.me().weapons_data)[0]->speed, 0);
    EXPECT_EQ((*g.me().weapons_data)[1]->accuracy, 6);
    // Corrections are also logged with the value that was found, so the player's log tells what
    // the file held.
    EXPECT_TRUE(g.log->contains("skin index 99"));
    EXPECT_TRUE(g.log->contains("money -50"));
    EXPECT_TRUE(g.log->contains("accuracy level of gun 9"));
    EXPECT_TRUE(g.log->contains("face index 7 is out of range"));
}

TEST(Profile, AnUnreadableSaveIsKeptAsideAndTheProfileStartsFresh)
{
    // Most bad files are made from this good one by changing a single place, so each case meets
    // one particular check and not an earlier one.
    std::vector<std::uint8_t> good;
    game::write_player_save(saved_look(1, 1, 1, 1, 300, std::vector{record("gun", 2)}), good);
    std::string good_text(good.begin(), good.end());
    std::string other_library = good_text;
    // The new name has the same 9 letters' length, so everything after it keeps its offset and
    // only the name is wrong. The class name below is swapped the same way, 10 for 10.
    other_library.replace(other_library.find("ArenaGame"), 9, "OtherGame");
    std::string other_class = good_text;
    other_class.replace(other_class.find("PlayerSave"), 10, "PlayerSavf");
    // The weapon array's record: its type, id 3, a single dimension of rank 1, then its length.
    std::size_t array_at = good_text.find("\x07\x03\x00\x00\x00\x00\x01\x00\x00\x00", 0, 10);
    // The edits below count from this position, so the test must stop if the record was not found.
    ASSERT_NE(array_at, std::string::npos);
    std::string wrong_type = good_text;
    wrong_type[array_at] = '\x08';
    std::string huge_length = good_text;
    // The length follows the 10 bytes matched above. Stored low byte first, these four bytes read
    // 2147483647, the largest signed 32-bit value, far more than the file could hold.
    huge_length.replace(array_at + 10, 4, std::string("\xff\xff\xff\x7f", 4));
    std::string unknown_id = good_text;
    // The + 1 skips the type byte and leaves it alone; only the id changes, from 3 to 99 (0x63),
    // which no object has. The explicit lengths are needed because the bytes contain zeros, at
    // which a plain literal would end.
    unknown_id.replace(good_text.find(std::string("\x09\x03\x00\x00\x00", 5)) + 1, 4, std::string("\x63\0\0\0", 4));
    std::string cycle = good_text;
    cycle.replace(good_text.find(std::string("\x09\x03\x00\x00\x00", 5)) + 1, 4, std::string("\x01\0\0\0", 4));
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated", good_text.substr(0, good_text.size() / 2)},
        {"wrong header", "\x01" + good_text.substr(1)},
        {"wrong record type", wrong_type},
        {"length out of range", huge_length},
        {"unknown object id", unknown_id},
        {"cycle", cycle},
        {"another library", other_library},
        {"another class", other_class},
        {"not a save at all", std::string(300 * 1024, 'x')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        std::filesystem::create_directories(dir.path() + "/saves");
        // An older backup is never overwritten.
        std::ofstream(dir.path() + "/saves/ss.sav.bad") << "older backup";
        // Written raw, not through write_save(), which takes a PlayerSave and could not produce
        // these bytes.
        std::ofstream(dir.path() + "/saves/ss.sav", std::ios::binary) << c.bytes;
        Menu g(dir.path());
        EXPECT_TRUE(g.menu->lobby_window->active_self());
        EXPECT_EQ(g.me().money, 0);
        EXPECT_EQ(g.me().weapons_data->size(), 4u);
        // Counts the lines instead of using contains(), because the failure has to be reported
        // exactly once.
        int lines = 0;
        for (const std::string& l : g.log->lines())
            lines += l.find("cannot be read") != std::string::npos;
        EXPECT_EQ(lines, 1);
        // The name ending in .bad is taken by the older backup, so the next one gets a number:
        // .bad1.
        EXPECT_TRUE(g.log->contains("kept it as " + dir.path() + "/saves/ss.sav.bad1"));
        EXPECT_EQ(read_file(dir.path() + "/saves/ss.sav.bad1"), c.bytes);
        EXPECT_EQ(read_file(dir.path() + "/saves/ss.sav.bad"), "older backup");
        // The fresh profile was saved over the bad file's place on the first start.
        EXPECT_EQ(g.saved().money, 0);
    }
}

TEST(Profile, TheNameIsCleanedAndNeverBlank)
{
    test::TempFolder dir;
    Menu g(dir.path());
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    // Spaces at the ends, the tab and the control character are dropped. The last name is cut to
    // 16 characters, not bytes: its Cyrillic letters take two bytes each in UTF-8, so those 16
    // fill 28 bytes and a cut by bytes would come far too early.
    const Case cases[] = {
        {"Anna", "Anna"},
        {"  Bo\tb\x01  ", "Bob"},
        {"Ёжик в тумане и ещё", "Ёжик в тумане и "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        g.menu->SetName(c.typed);
        // The 16th character of the cut name is a space. The expected text is trimmed here because
        // the end is cleaned after the cut too, which leaves 15 characters.
        EXPECT_EQ(g.me().name, std::string(c.stored).substr(0, std::string(c.stored).find_last_not_of(' ') + 1));
        EXPECT_EQ(g.prefs().get_string("PLayerName"), g.me().name.value_or(""));
    }
    g.menu->SetName("   ");
    // A name of spaces alone has nothing left after cleaning, so one is drawn in the same form as
    // on the first start.
    EXPECT_TRUE(std::regex_match(g.me().name.value_or(""), std::regex("Player[0-9]{4}")));
    // The name field shows the name and hands back what is typed.
    ASSERT_TRUE(g.click("main_menu/lobby/customize"));
    EXPECT_EQ(g.menu->player_name_input->text, g.me().name.value_or(""));
    g.world->ui().type_text(g.menu->player_name_input->object(), "Zoe");
    // Finishes the edit, so the typed text has to be in the record and the preferences by the next
    // line.
    g.world->ui().end_edit();
    EXPECT_EQ(g.me().name, "Zoe");
    // The preferences must already be flushed, so that quitting straight after typing keeps the
    // name.
    EXPECT_FALSE(g.prefs().has_unsaved_changes());
}

TEST(Profile, OnlyThePlainSaveNameReachesTheDisk)
{
    test::TempFolder dir;
    Menu g(dir.path());
    // Joined to the saves folder, this name would lead one level up, to the escape.sav looked for
    // below.
    g.menu->SavePlayerData("../escape");
    g.menu->LoadPlayerData("/etc/passwd");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/escape.sav"));
    EXPECT_TRUE(g.log->contains("not a plain file name"));
}

// The flush runs on the storage's writer: a save that cannot reach the disk is still told to the player's log, once.
TEST(Profile, ABackgroundSaveThatFailsIsLoggedOnALaterFrame)
{
    test::TempFolder dir;
    Menu g(dir.path());
    // The first start's own save must be done before the folder goes, or it could recreate the
    // folder or fail by itself and add to the count.
    g.world->storage()->finish_writes();
    // A file where the saves folder should be: the write's temporary file cannot be made.
    std::filesystem::remove_all(g.data_dir + "/saves");
    std::ofstream(g.data_dir + "/saves") << "in the way";
    g.menu->SavePlayerData("ss");
    g.world->storage()->finish_writes();
    // The write has failed by now, but nothing is logged until a frame runs and picks up the
    // result.
    EXPECT_FALSE(g.log->contains("the profile was NOT saved"));
    test::pump(*g.world, 1);
    auto failures = [&] {
        return std::count_if(g.log->lines().begin(), g.log->lines().end(),
                             [](const std::string& l) { return l.find("the profile was NOT saved") != l.npos; });
    };
    EXPECT_EQ(failures(), 1);
    // More frames must not report the same failure again, so its result has to be consumed when it
    // is logged.
    test::pump(*g.world, 3);
    EXPECT_EQ(failures(), 1);
}
