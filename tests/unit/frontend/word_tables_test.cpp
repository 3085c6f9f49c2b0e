// Every text the player reads comes from the word tables: each label of the interface data names a word that the
// English and the Russian tables hold, and so does every word the code shows; and the language the game starts in
// decides the texts the code writes at run time.
#include "core/main_menu.h"
#include "core/words.h"
#include "frontend/localisation.h"
#include "support/game_test_world.h"
#include "support/temp_folder.h"

#include "platform/storage.h"
#include "platform/ui.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace
{

using namespace platform;
using nlohmann::json;
namespace fs = std::filesystem;

// A text that needs no word: what the code overwrites at once (empty) or digits and signs alone ("0", "0/0").
bool needs_word(const std::string& text)
{
    // Finding no character outside the digits and signs means no word is needed: "0/0" and "" give
    // false, while "HP 10" gives true because of its letters.
    return text.find_first_not_of("0123456789 /:.+-") != std::string::npos;
}

// The array under `key`, or an empty one; a reference into `o`, so that pointers to its elements stay good.
const json& list(const json& o, const char* key)
{
    // The fallback is static so that the returned reference outlives the call. A missing key and a
    // value that is not an array look the same to callers: their loop runs zero times.
    static const json none = json::array();
    auto at = o.find(key);
    return at != o.end() && at->is_array() ? *at : none;
}

// The words of the first localisation_table component in the template. A word's position in the
// returned vector is its number, so the order must be kept. A missing file, broken JSON or a
// template without such a component all give an empty vector, which interface_faults reports.
std::vector<std::string> table_words(const std::string& assets, const std::string& table)
{
    std::ifstream in(assets + "/templates/" + table + ".json");
    // The last argument turns parse exceptions off, so a file that is missing or malformed comes
    // back as a discarded value instead of ending the test with a throw.
    json t = json::parse(in, nullptr, false);
    if (t.is_discarded())
        return {};
    for (const json& c : list(t, "components"))
        if (c.value("type", "") == "localisation_table")
            return c.value("worlds", std::vector<std::string>{});
    return {};
}

// One number indexes both vectors, so a word has to stand at the same position in each language.
struct Tables
{
    std::vector<std::string> english;
    std::vector<std::string> russian;
};

// Appends at most two faults for one number: missing in both tables, or missing in Russian with a
// different word in English. The English comparison needs an English word, so it is skipped when
// that one is missing. An empty `english` skips it too, and then only the presence of the number
// is checked.
void check_word(const Tables& t, int id, const std::string& english, const std::string& where,
                std::vector<std::string>& faults)
{
    // A negative number, one past the end and an entry holding an empty string all count as
    // missing, so a gap left in a table as "" is reported like a table that is too short.
    auto has = [id](const std::vector<std::string>& words) {
        return id >= 0 && std::size_t(id) < words.size() && !words[std::size_t(id)].empty();
    };
    if (!has(t.english))
        faults.push_back(where + ": the English table has no word " + std::to_string(id));
    if (!has(t.russian))
        faults.push_back(where + ": the Russian table has no word " + std::to_string(id));
    // The designer's text is what shows before the tables are read; a different English word is a wrong number.
    if (has(t.english) && !english.empty() && t.english[std::size_t(id)] != english)
        faults.push_back(where + ": word " + std::to_string(id) + " is \"" + t.english[std::size_t(id)] +
                         "\" in English, the data says \"" + english + "\"");
}

// Checks one object, then its children depth first. Each level adds its name to the path, so a
// fault reads like "scenes/menu.json/menu/new"; an object without a name appears as "?".
void check_object(const json& o, const std::string& path, const Tables& t, std::vector<std::string>& faults)
{
    const std::string here = path + "/" + o.value("name", "?");
    // Both components are collected before anything is judged, because either may come first in
    // the array. If a type occurs twice, the later one counts.
    const json* label = nullptr;
    const json* word = nullptr;
    for (const json& c : list(o, "components"))
    {
        if (c.value("type", "") == "label")
            label = &c;
        if (c.value("type", "") == "get_my_text")
            word = &c;
    }
    // A get_my_text on an object without a label leaves this empty, so its number must still exist
    // in both tables but is compared with no text.
    const std::string text = label ? label->value("text", "") : "";
    // A word number is checked even when the label holds only digits. A get_my_text without my_id
    // becomes -1, which is reported once for each table. Only a label without a get_my_text is
    // judged by its text.
    if (word)
        check_word(t, word->value("my_id", -1), text, here, faults);
    else if (label && needs_word(text))
        faults.push_back(here + ": the text \"" + text + "\" has no word number (get_my_text)");
    for (const json& child : list(o, "children"))
        check_object(child, here, t, faults);
}

// Every fault of the interface data in the scenes and templates under `assets`.
std::vector<std::string> interface_faults(const std::string& assets)
{
    Tables t{table_words(assets, "lang_english"), table_words(assets, "lang_russian")};
    std::vector<std::string> faults;
    // An empty table is a fault in its own right; otherwise data with no labels at all would pass
    // without any table having been read.
    if (t.english.empty() || t.russian.empty())
        faults.push_back("a word table is missing or unreadable");
    // Only files directly in the two folders are visited, in no fixed order, so callers should not
    // rely on the order of the faults. Both folders must exist, since directory_iterator throws on
    // a missing one. The word tables lie in templates and are walked as well, but a
    // localisation_table component is neither a label nor a get_my_text and adds nothing.
    for (const char* folder : {"scenes", "templates"})
        for (const auto& entry : fs::directory_iterator(assets + "/" + folder))
        {
            if (entry.path().extension() != ".json")
                continue;
            std::ifstream in(entry.path());
            json file = json::parse(in, nullptr, false);
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            if (file.is_discarded())
            {
                // An unreadable file becomes a fault of its own and the walk goes on, so one run
                // reports the faults of all the files.
                faults.push_back(name + ": not JSON");
                continue;
            }
            // A scene lists its root objects; a template is one object.
            if (file.contains("objects"))
                for (const json& o : list(file, "objects"))
                    check_object(o, name, t, faults);
            else
                check_object(file, name, t, faults);
        }
    return faults;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// The whole list is printed on failure, so every text without a word can be mended after a single
// run.
TEST(WordTables, EveryTextOfTheInterfaceDataHasItsWordInEveryTable)
{
    std::vector<std::string> faults = interface_faults(test::assets_dir());
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// Runs the check on small made-up data with known faults, so that an empty result on the real
// assets means something.
TEST(WordTables, TheCheckFindsATextWithoutAWordAndAWrongOrMissingNumber)
{
    test::TempFolder assets;
    assets.write("templates/lang_english.json",
                 R"({"name": "english", "components": [{"type": "localisation_table", "lang": "English",
                     "worlds": ["PLAY", "BACK"]}]})");
    // One word fewer than the English table: number 1 exists in English only, which the object
    // "short" relies on.
    assets.write("templates/lang_russian.json",
                 R"({"name": "russian", "components": [{"type": "localisation_table", "lang": "Russian",
                     "worlds": ["ИГРАТЬ"]}]})");
    // "ok" and "count" must give no fault. "new" has no number, "swapped" points at PLAY while its
    // text is BACK, and "short" matches in English but has no Russian word.
    assets.write("scenes/menu.json", R"({"objects": [{"name": "menu", "children": [
        {"name": "ok", "components": [{"type": "label", "text": "PLAY"}, {"type": "get_my_text", "my_id": 0}]},
        {"name": "count", "components": [{"type": "label", "text": "0/0"}]},
        {"name": "new", "components": [{"type": "label", "text": "SETTINGS"}]},
        {"name": "swapped", "components": [{"type": "label", "text": "BACK"}, {"type": "get_my_text", "my_id": 0}]},
        {"name": "short", "components": [{"type": "label", "text": "BACK"}, {"type": "get_my_text", "my_id": 1}]}
    ]}]})");
    // There is no "objects" key here, so the file is walked as a single object and its path starts
    // with the file name followed by "row".
    assets.write("templates/row.json", R"({"name": "row", "children": [
        {"name": "join", "components": [{"type": "label", "text": "JOIN"}]}]})");
    std::vector<std::string> faults = interface_faults(assets.path());
    std::string all = joined(faults);
    // One fault each from new, swapped, short and join. The exact count also catches a false alarm
    // on "ok" or "count", which the searches below would not notice.
    EXPECT_EQ(faults.size(), 4u) << all;
    EXPECT_NE(all.find("scenes/menu.json/menu/new: the text \"SETTINGS\" has no word number"), std::string::npos)
        << all;
    EXPECT_NE(all.find("templates/row.json/row/join: the text \"JOIN\""), std::string::npos) << all;
    EXPECT_NE(all.find("menu/swapped: word 0 is \"PLAY\" in English, the data says \"BACK\""), std::string::npos)
        << all;
    EXPECT_NE(all.find("menu/short: the Russian table has no word 1"), std::string::npos) << all;
}

TEST(WordTables, EveryWordTheCodeShowsIsInEveryTable)
{
    const std::string assets = test::assets_dir();
    Tables t{table_words(assets, "lang_english"), table_words(assets, "lang_russian")};
    std::vector<std::string> faults;
    // The English text kept beside each number in the code is compared with the table, so
    // inserting a word in the middle of a table shows up here as a mismatch.
    for (const game::run_time_word& w : game::run_time_words)
        check_word(t, int(w.id), std::string(w.english), "the code's word \"" + std::string(w.english) + "\"",
                   faults);
    EXPECT_TRUE(faults.empty()) << joined(faults);

    // Every weapon of the character template has a card title.
    std::ifstream in(assets + "/templates/players_prefab.json");
    json prefab = json::parse(in, nullptr, false);
    ASSERT_FALSE(prefab.is_discarded());
    int weapons = 0;
    // A std::function rather than a plain lambda, because the walk has to call itself by name for
    // the children.
    std::function<void(const json&)> walk = [&](const json& o) {
        for (const json& c : list(o, "components"))
            if (c.value("type", "") == "weapon")
            {
                ++weapons;
                const std::string name = o.value("name", "");
                bool titled = false;
                // The title is looked up by the name of the object that carries the weapon
                // component, so renaming that object in the template without changing
                // weapon_titles fails here.
                for (const auto& [weapon_name, id] : game::weapon_titles)
                    titled = titled || weapon_name == name;
                EXPECT_TRUE(titled) << "the weapon \"" << name << "\" has no title word";
            }
        for (const json& child : list(o, "children"))
            walk(child);
    };
    walk(prefab);
    // Without the count, a walk that found no weapon would check nothing and pass. Adding a weapon
    // means changing this number as well as adding its title.
    EXPECT_EQ(weapons, 4);
}

/// A game in the menu whose device speaks `lang`.
struct MenuIn
{
    // Declared before the world, so it is destroyed after it: the folder is still there while the
    // world and its storage shut down.
    test::TempFolder dir;
    std::unique_ptr<World> world = test::make_world();
    game::main_menu* menu = nullptr;

    // The storage carrying the language goes in before the init scene loads. The menu is found in
    // that scene and then used once the lobby is the current one, so it has to outlive the scene
    // change.
    explicit MenuIn(const std::string& lang)
    {
        // Passing an empty environment keeps the variables of the machine running the tests out of
        // the result.
        const std::map<std::string, std::string> no_environment;
        auto storage = Storage::open({.data_dir = dir.path(), .lang = lang, .env = &no_environment}, world->log());
        EXPECT_TRUE(storage.ok());
        world->set_storage(std::make_unique<Storage>(std::move(storage.value())));
        EXPECT_TRUE(world->load_scene_now("init").ok());
        menu = world->find_component<game::main_menu>();
        // Waits for the menu's tasks as well as the scene name, so that the tests read the texts
        // only when no task is left that could still change them.
        EXPECT_TRUE(test::pump_until(*world, [&] { return world->scene_name() == "lobby" && menu->task_count() == 0; }));
    }
    std::string error_text() const
    {
        return menu->connect_error->find_child("panel/text")->get_component<UiLabel>()->text;
    }
    // Titles in the order of the cards under weapons_scrool; the test compares the order too.
    std::vector<std::string> card_titles() const
    {
        std::vector<std::string> out;
        SceneObject* cards = menu->weapons_scrool.get();
        for (std::size_t i = 0; i < cards->child_count(); ++i)
            out.push_back(cards->child(i)->find_child("title")->get_component<UiLabel>()->text);
        return out;
    }
};

TEST(WordTables, TheDeviceLanguageDecidesTheTextsTheCodeWrites)
{
    struct Case
    {
        const char* lang;
        const char* not_reachable;
        const char* wrong_version;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"en", "Service not reachable", "Wrong version: please update the game",
         {"GUN", "MACHINEGUN", "SHOTGUN", "BAZOOKA"}},
        {"ru", "Сервис недоступен", "Неверная версия: обновите игру", {"ПИСТОЛЕТ", "ПУЛЕМЁТ", "ДРОБОВИК", "БАЗУКА"}},
        // No table for the language: the fallback table's words.
        {"fi", "Service not reachable", "Wrong version: please update the game",
         {"GUN", "MACHINEGUN", "SHOTGUN", "BAZOOKA"}},
    };
    // Each language gets a fresh world and data folder, so nothing chosen or stored for one case
    // reaches the next.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lang);
        MenuIn game(c.lang);
        EXPECT_EQ(game.card_titles(), c.titles);
        game.menu->on_disconnected(DisconnectCause::connect_failed, "");
        EXPECT_TRUE(game.menu->connect_error->active_self());
        EXPECT_EQ(game.error_text(), c.not_reachable);
        // The message is already showing from the first disconnect, so this also proves that a
        // second cause replaces the text.
        game.menu->on_disconnected(DisconnectCause::wrong_version, "");
        EXPECT_EQ(game.error_text(), c.wrong_version);
    }
}

} // namespace
