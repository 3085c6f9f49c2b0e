// The device language: locale names, the order of the locale variables, and language names.
#include "platform/storage.h"

#include "storage_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace platform
{
namespace
{

using test::KeptLog;
using ::test::TempFolder;

TEST(Language, LocaleNamesGiveTheirLanguageCode)
{
    struct Case
    {
        const char* locale;
        const char* code;
    };
    // The code is the part before the first separator, in lower case: "FR_fr" gives "fr" and
    // "sr_RS@latin" gives "sr". "C", "POSIX" and the empty name count as English. An empty code
    // means that no language could be read: "x" is too short, "toolong" too long, and "e1" is not
    // all letters. Three letters, as in "fil", are still accepted.
    const Case cases[] = {
        {"ru_RU.UTF-8", "ru"}, {"en_US", "en"},   {"de", "de"},         {"C", "en"},          {"POSIX", "en"},
        {"", "en"},            {"C.UTF-8", "en"}, {"pt-BR", "pt"},      {"sr_RS@latin", "sr"}, {"FR_fr", "fr"},
        {"fil_PH", "fil"},     {"x", ""},         {"1234", ""},         {"русский", ""},       {"toolong_XX", ""},
        {"e1_GB", ""},         {"_RU", ""},       {"uk_UA.KOI8-U", "uk"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(language_from_locale(c.locale), c.code);
    }
}

TEST(Language, OptionThenLcAllThenLcMessagesThenLang)
{
    using Env = std::map<std::string, std::string>;
    struct Case
    {
        const char* name;
        // Empty stands for an option that was not given, which lets the variables in env decide.
        const char* lang;
        Env env;
        const char* code;
        bool warns;
    };
    // The first source that is not empty decides, even when its value is of no use. With LC_ALL
    // set to "12@x" and LANG to "ru_RU" the result is English and a warning, not Russian. An empty
    // variable is skipped instead.
    const Case cases[] = {
        {"option wins", "de_DE", {{"LC_ALL", "ru_RU.UTF-8"}}, "de", false},
        {"lc_all", "", {{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "es_ES"}}, "ru", false},
        {"lc_messages", "", {{"LC_MESSAGES", "fr_FR"}, {"LANG", "es_ES"}}, "fr", false},
        {"lang", "", {{"LANG", "es_ES.UTF-8"}}, "es", false},
        {"empty counts as unset", "", {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "it_IT"}}, "it", false},
        {"C locale overrides later ones", "", {{"LC_ALL", "C"}, {"LANG", "ru_RU"}}, "en", false},
        {"nothing set", "", {}, "en", false},
        {"garbage is English with a warning", "", {{"LC_ALL", "12@x"}, {"LANG", "ru_RU"}}, "en", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        KeptLog log;
        // The case brings its own variables, so the locale of the machine running the test does
        // not decide the outcome.
        auto storage = Storage::open({.data_dir = tmp.path(), .lang = c.lang, .env = &c.env}, log.log);
        ASSERT_TRUE(storage.ok()) << storage.error().text();
        EXPECT_EQ(storage->device_language(), c.code);
        // Compares both ways: the garbage case must warn, and the other cases must stay quiet.
        EXPECT_EQ(!log.warnings.empty(), c.warns);
    }
}

TEST(Language, BadLanguageOptionIsAnError)
{
    TempFolder tmp;
    KeptLog log;
    // An option that cannot be read stops open(), unlike a bad locale variable, which only warns
    // and falls back to English.
    auto storage = Storage::open({.data_dir = tmp.path(), .lang = "123"}, log.log);
    ASSERT_FALSE(storage.ok());
    EXPECT_EQ(storage.error().where, "--lang");
}

TEST(Language, CodesHaveEnglishNames)
{
    struct Case
    {
        const char* code;
        const char* name;
    };
    // The lookup is exact, so "RU" is unknown while "ru" is Russian. Codes have to be in lower
    // case already, as language_from_locale() returns them.
    const Case cases[] = {
        {"ru", "Russian"}, {"en", "English"}, {"de", "German"},   {"fr", "French"},    {"es", "Spanish"},
        {"pt", "Portuguese"}, {"it", "Italian"}, {"uk", "Ukrainian"}, {"zh", "Chinese"}, {"ja", "Japanese"},
        {"tr", "Turkish"}, {"pl", "Polish"},  {"xx", "Unknown"},  {"", "Unknown"},     {"RU", "Unknown"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(language_name(c.code), c.name);
    }

    TempFolder tmp;
    KeptLog log;
    // Follows the whole path once: the option "ru_RU.UTF-8" becomes the code "ru", which becomes
    // the name "Russian".
    auto storage = Storage::open({.data_dir = tmp.path(), .lang = "ru_RU.UTF-8"}, log.log);
    ASSERT_TRUE(storage.ok());
    EXPECT_EQ(storage->system_language_name(), "Russian");
}

} // namespace
} // namespace platform
