// The language of the menus: choosing the table, the fallback table for a missing word, a malformed table file,
// refreshing labels when their window comes back, and the game's own tables.
#include "frontend/localisation.h"
#include "support/game_test_world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include "platform/storage.h"
#include "platform/ui.h"

#include <gtest/gtest.h>
#include <map>

namespace
{

using namespace platform;

// Checks how a localizator picks its word table from the device's language or a forced one, and
// how labels get their words from it. Tests that need a language call give_language() before the
// first frame, because the choice is made when the holder starts; the storage gets an empty
// environment, so the machine's own variables play no part. After one pumped frame the tests read
// cur_lang, ask word() directly or look at a label's text. The last two tests load tables from
// files instead of filling them in by hand.
void give_language(World& w, const test::TempFolder& dir, const std::string& lang)
{
    const std::map<std::string, std::string> no_environment;
    auto storage = Storage::open({.data_dir = dir.path(), .lang = lang, .env = &no_environment}, w.log());
    ASSERT_TRUE(storage.ok());
    w.set_storage(std::make_unique<Storage>(std::move(storage.value())));
}

// The fields are set after the component is added, which is early enough because the table is
// chosen on the first pumped frame.
game::localizator& add_holder(World& w, bool automatic, std::string forced)
{
    auto& h = w.create_object("localizator").add_component<game::localizator>();
    h.auto_ = automatic;
    h.forse_lang = std::move(forced);
    // The order of the tables matters. Index 1, English, is the fallback; German appears twice so
    // that the winner can be told by its capitals; Russian has one word, so index 1 must come from
    // elsewhere.
    h.localisations = {{"German", {"Spielen", "Zurück"}},
                       {"English", {"Play", "Back", "Leave"}},
                       {"Russian", {"Играть"}},
                       {"German", {"SPIELEN", "ZURÜCK"}}};
    return h;
}

TEST(Localizator, TheDeviceLanguageOrTheForcedOneChoosesTheLastMatchingTableElseTheSecond)
{
    struct Case
    {
        const char* name;
        const char* device;
        bool automatic;
        const char* forced;
        const char* want_first_word;
    };
    // The device gives a code such as "ru", while tables and the forced language use names such as
    // "Russian". In automatic mode the forced name is ignored: "fi" with "Russian" forced still
    // ends at the fallback's "Play".
    const Case cases[] = {
        {"the device's language", "ru", true, "German", "Играть"},
        {"two tables of one language: the last wins", "de", true, "", "SPIELEN"},
        {"no table for the device's language", "fi", true, "Russian", "Play"},
        {"forced whatever the device says", "ru", false, "German", "SPIELEN"},
        {"forced to a language with no table", "ru", false, "Klingon", "Play"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        auto w = test::make_world();
        give_language(*w, dir, c.device);
        game::localizator& h = add_holder(*w, c.automatic, c.forced);
        test::pump(*w, 1);
        ASSERT_TRUE(h.started());
        ASSERT_FALSE(h.cur_lang.worlds.empty());
        EXPECT_EQ(h.cur_lang.worlds[0], c.want_first_word);
    }
}

TEST(Localizator, AWordTheCurrentTableLacksComesFromTheFallbackTable)
{
    test::TempFolder dir;
    auto w = test::make_world();
    give_language(*w, dir, "ru");
    game::localizator& h = add_holder(*w, true, "");
    test::pump(*w, 1);
    ASSERT_EQ(h.cur_lang.lang, "Russian");
    // Index 1 is past the end of the one-word Russian table, so it is looked up in the fallback,
    // whose second word is "Back". Index 7 is past that table's three words too.
    ASSERT_NE(h.word(1), nullptr);
    EXPECT_EQ(*h.word(1), "Back") << "the Russian table has one word only";
    EXPECT_EQ(h.word(7), nullptr) << "no table has it: the label keeps its text";
    EXPECT_EQ(h.word(-1), nullptr);

    SceneObject& label = w->create_object("caption");
    auto& text = label.add_component<UiLabel>();
    auto& get = label.add_component<game::get_my_text>();
    get.my_id = 7;
    text.text = "designer text";
    // Called directly, with no frame in between: a null word must leave the label's text untouched
    // instead of clearing it.
    get.GetMyText();
    EXPECT_EQ(text.text, "designer text");
}

TEST(Localizator, SwitchingAWindowBackOnRefreshesItsLabels)
{
    test::TempFolder dir;
    auto w = test::make_world();
    give_language(*w, dir, "de");
    // The label exists before the holder has chosen: it keeps the designer's text until it is switched on again.
    SceneObject& window = w->create_object("window");
    SceneObject& caption = w->create_object("caption", &window);
    auto& text = caption.add_component<UiLabel>();
    text.text = "PLAY";
    caption.add_component<game::get_my_text>().my_id = 0;
    add_holder(*w, true, "");
    test::pump(*w, 1);
    EXPECT_EQ(text.text, "PLAY");
    // Only the parent window is switched, so the refresh has to reach a label whose own object was
    // never turned off.
    window.set_active(false);
    window.set_active(true);
    EXPECT_EQ(text.text, "SPIELEN");
}

TEST(Localizator, AMalformedTableFileIsAContentErrorNamingTheFile)
{
    struct Case
    {
        const char* name;
        const char* text;
    };
    // Each text fails at a different stage: the first cannot be parsed, the second lacks "worlds",
    // and the third has a string where a list is expected.
    const Case cases[] = {
        {"not JSON", R"({"name": "broken", "components": [)"},
        {"no words", R"({"name": "broken", "components": [{"type": "localisation_table", "lang": "Welsh"}]})"},
        {"words of the wrong type", R"({"name": "broken", "components": [{"type": "localisation_table",
             "lang": "Welsh", "worlds": "Chwarae"}]})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder assets;
        assets.write("templates/lang_welsh.json", c.text);
        // This world reads assets from the temporary folder and registers only the localisation
        // components, so the broken table is the only template it can find.
        auto w = test::make_engine_world(assets.path(), &game::register_localisation_components);
        auto& h = w->create_object("localizator").add_component<game::localizator>();
        h.tables = {"lang_welsh"};
        // The table named in `tables` is read when the holder starts, so the error appears only
        // after a frame.
        test::pump(*w, 1);
        ASSERT_TRUE(w->content_error().has_value());
        EXPECT_NE(w->content_error()->text().find("lang_welsh.json"), std::string::npos)
            << w->content_error()->text();
    }
}

TEST(Localizator, TheGameTablesHaveEveryWordAndTheMenuSpeaksTheDeviceLanguage)
{
    test::TempFolder dir;
    auto w = test::make_world();
    give_language(*w, dir, "ru");
    ASSERT_TRUE(w->load_scene_now("init").ok());
    test::pump(*w, 1);
    auto* h = w->find_component<game::localizator>();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->localisations.size(), 2u);
    EXPECT_EQ(h->cur_lang.lang, "Russian");
    for (const game::Localisation& l : h->localisations)
    {
        SCOPED_TRACE(l.lang);
        // Each table is measured against index 1, the fallback: a longer or a shorter table fails
        // alike.
        EXPECT_EQ(l.worlds.size(), h->localisations[1].worlds.size()) << "every table has every word";
        for (const std::string& word : l.worlds)
            EXPECT_FALSE(word.empty());
    }
    // Every localised label of the controller's windows names a word that exists.
    std::vector<game::get_my_text*> labels;
    w->find_components(labels, true);
    // Guards the loop below, which would pass without checking anything if no labels were found.
    EXPECT_GT(labels.size(), 20u);
    // The cast turns a negative my_id into a huge number, so this one comparison rejects both ends
    // of the range.
    for (const game::get_my_text* g : labels)
        EXPECT_LT(std::size_t(g->my_id), h->cur_lang.worlds.size()) << g->object().path();
    SceneObject* play = w->find("main_menu/lobby/play/label");
    ASSERT_NE(play, nullptr);
    // Two levels above the label is the lobby window; switching it on makes its labels fetch their
    // words.
    play->parent()->parent()->set_active(true);
    EXPECT_EQ(play->get_component<UiLabel>()->text, "ИГРАТЬ");
}

} // namespace
