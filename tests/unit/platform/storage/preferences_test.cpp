// Preferences: typed values, the JSON file, atomic saves and what happens to a broken file.
#include "platform/storage.h"

#include "storage_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace platform
{
namespace
{

using test::KeptLog;
using test::names_in;
using test::read_text;
using ::test::TempFolder;
using test::write_text;

TEST(Preferences, OddKeysAndValuesSurviveAFileRoundTrip)
{
    TempFolder tmp;
    KeptLog log;
    // The length is passed because a string built from the bare literal would end at the zero byte
    // and hold just "a".
    const std::string nul_text("a\0b", 3);
    // Quotes, backslashes and control characters need escaping in JSON, and a zero byte must not
    // cut a text short. The empty string is a valid key, and an empty value is still a stored
    // value.
    const std::pair<std::string, std::string> texts[] = {
        {"PLayerName", "Player4821"},
        {"quote\"key", "say \"hi\" \\ back\\slash"},
        {"new\nline", "line one\nline two\r\n\ttab"},
        {"имя", "Анна 🙂 日本"},
        {"", "empty key"},
        {"empty value", ""},
        {"key=with=equals", "value=with=equals"},
        {nul_text, nul_text},
        {"\x01\x1f", "\x7f control"},
    };
    const std::pair<std::string, int> ints[] = {
        {"FirstLoad", 1}, {"zero", 0}, {"min", std::numeric_limits<int>::min()},
        {"max", std::numeric_limits<int>::max()}, {"neg", -1},
    };
    // 2.0f and -0.0f are the tricky ones: written without a fraction or an exponent they would
    // read back as ints.
    const std::pair<std::string, float> floats[] = {
        {"tenth", 0.1f}, {"whole", 2.0f}, {"tiny", -3.5e-20f}, {"huge", 3.0e38f}, {"neg zero", -0.0f},
    };
    {
        auto prefs = Preferences::load(tmp / "prefs.json", log.log);
        for (const auto& [k, v] : texts)
            prefs->set_string(k, v);
        for (const auto& [k, v] : ints)
            prefs->set_int(k, v);
        for (const auto& [k, v] : floats)
            prefs->set_float(k, v);
        ASSERT_TRUE(prefs->save().ok());
    }
    // The first object is gone by now, so these values can only come from the file.
    auto back = Preferences::load(tmp / "prefs.json", log.log);
    for (const auto& [k, v] : texts)
    {
        SCOPED_TRACE(k);
        // Checked apart from the value, so that a key lost on the way is told from a value that
        // came back wrong.
        ASSERT_TRUE(back->has_key(k));
        EXPECT_EQ(back->get_string(k, "fallback"), v);
    }
    for (const auto& [k, v] : ints)
    {
        SCOPED_TRACE(k);
        // The fallback 12345 is not among the stored values, so a missing key cannot pass as a
        // match.
        EXPECT_EQ(back->get_int(k, 12345), v);
    }
    for (const auto& [k, v] : floats)
    {
        SCOPED_TRACE(k);
        float got = back->get_float(k, 12345.0f);
        EXPECT_EQ(got, v);
        // -0.0f compares equal to 0.0f, so a lost sign would slip past the check above.
        EXPECT_EQ(std::signbit(got), std::signbit(v));
        EXPECT_EQ(back->get_int(k, 7), 7) << "a float must come back as a float, not an int";
    }
    EXPECT_TRUE(log.warnings.empty());
}

TEST(Preferences, WrongKindOrAbsentKeyReadsAsFallback)
{
    TempFolder tmp;
    KeptLog log;
    // No file exists yet, and load() then gives an empty set that is ready for use.
    auto prefs = Preferences::load(tmp / "prefs.json", log.log);
    prefs->set_string("s", "text");
    prefs->set_int("i", 5);
    prefs->set_float("f", 1.5f);

    // Kinds are not converted into each other: even the int 5 reads as the fallback when asked for
    // as a float.
    EXPECT_EQ(prefs->get_int("s", -1), -1);
    EXPECT_EQ(prefs->get_float("s", -1.0f), -1.0f);
    EXPECT_EQ(prefs->get_string("i", "fb"), "fb");
    EXPECT_EQ(prefs->get_float("i", -1.0f), -1.0f);
    EXPECT_EQ(prefs->get_string("f", "fb"), "fb");
    EXPECT_EQ(prefs->get_int("f", -1), -1);
    EXPECT_EQ(prefs->get_string("absent", "fb"), "fb");
    EXPECT_FALSE(prefs->has_key("absent"));

    // A key holds one value of one kind, so storing an int here drops the text "text".
    prefs->set_int("s", 9);
    EXPECT_EQ(prefs->get_int("s"), 9);
    EXPECT_EQ(prefs->get_string("s", "fb"), "fb") << "a setter replaces the kind";

    prefs->delete_key("s");
    EXPECT_FALSE(prefs->has_key("s"));
    prefs->delete_all();
    EXPECT_FALSE(prefs->has_key("i"));
    EXPECT_FALSE(prefs->has_key("f"));
}

TEST(Preferences, NothingIsWrittenUntilSaveOrDestruction)
{
    TempFolder tmp;
    KeptLog log;
    const std::string file = tmp / "prefs.json";
    {
        // The block closes with "Anna" set but not saved, which leaves the last write to the
        // destructor.
        auto prefs = Preferences::load(file, log.log);
        prefs->set_int("FirstLoad", 1);
        EXPECT_TRUE(prefs->has_unsaved_changes());
        EXPECT_FALSE(std::filesystem::exists(file));
        ASSERT_TRUE(prefs->save().ok());
        EXPECT_FALSE(prefs->has_unsaved_changes());
        EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"prefs.json"})) << "no temporary file left";

        prefs->set_string("PLayerName", "Anna");
        // A second load sees what is on disk. The name has been set in memory only, so the file
        // still lacks it and the fallback comes back.
        EXPECT_EQ(Preferences::load(file, log.log)->get_string("PLayerName", "none"), "none");
        // FirstLoad already is 1. Setting it again must not clear the mark left by the unsaved
        // name, or the destructor would skip the write.
        prefs->set_int("FirstLoad", 1);
    }
    auto back = Preferences::load(file, log.log);
    EXPECT_EQ(back->get_string("PLayerName"), "Anna");
    EXPECT_EQ(back->get_int("FirstLoad"), 1);
}

TEST(Preferences, SettingTheSameValueIsNoChange)
{
    TempFolder tmp;
    KeptLog log;
    auto prefs = Preferences::load(tmp / "prefs.json", log.log);
    prefs->set_int("a", 1);
    ASSERT_TRUE(prefs->save().ok());
    prefs->set_int("a", 1);
    // Deleting a key that is not there changes nothing either, so it must not cause a write.
    prefs->delete_key("absent");
    EXPECT_FALSE(prefs->has_unsaved_changes());
    // Kind is part of the value: the int 1 and the float 1.0 are equal as numbers, but the file
    // has to record them differently.
    prefs->set_float("a", 1.0f);
    EXPECT_TRUE(prefs->has_unsaved_changes()) << "the same number of another kind is a change";
}

TEST(Preferences, StorageKeepsPreferencesInTheDataFolder)
{
    TempFolder tmp;
    KeptLog log;
    // The folder "data" does not exist yet, so the first open() has to create it. Both opens share
    // this definition and so reach the same file.
    const StorageDef def{.data_dir = tmp / "data", .lang = "en"};
    {
        // Nothing calls save() in this block. The name reaches the disk because the storage, and
        // its preferences with it, are destroyed at the end.
        auto storage = Storage::open(def, log.log);
        ASSERT_TRUE(storage.ok());
        EXPECT_EQ(storage->preferences().file_path(), tmp / "data/prefs.json");
        storage->preferences().set_string("PLayerName", "Player1234");
    }
    auto again = Storage::open(def, log.log);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->preferences().get_string("PLayerName"), "Player1234");
}

TEST(Preferences, FailedSaveIsAnErrorAndKeepsTheChanges)
{
    TempFolder tmp;
    KeptLog log;
    auto prefs = Preferences::load(tmp / "prefs.json", log.log);
    // A file cannot replace a folder of the same name, so the save must fail. The folder is made
    // after load(), because load() would move it aside.
    std::filesystem::create_directories(tmp / "prefs.json/in-the-way");
    prefs->set_int("a", 1);
    Status saved = prefs->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().where, tmp / "prefs.json");
    // The changes stay marked as unsaved after a failure, otherwise the next save() could take
    // them for written.
    EXPECT_TRUE(prefs->has_unsaved_changes());
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"prefs.json"})) << "no temporary file left";

    std::filesystem::remove_all(tmp / "prefs.json");
    EXPECT_TRUE(prefs->save().ok()) << "the changes were kept for the next try";
    EXPECT_EQ(Preferences::load(tmp / "prefs.json", log.log)->get_int("a"), 1);
}

TEST(Preferences, UnreadableFileIsSetAside)
{
    TempFolder tmp;
    KeptLog log;
    // A folder stands where the file is expected. Its child is there to show that the same folder,
    // with its content, ends up under the ".bad" name.
    std::filesystem::create_directories(tmp / "prefs.json/in-the-way");
    auto prefs = Preferences::load(tmp / "prefs.json", log.log);
    EXPECT_TRUE(log.warned_about("not a regular file"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "prefs.json.bad/in-the-way"));
    // Moving the folder aside freed the name, so a save to the usual path works again.
    prefs->set_int("a", 1);
    EXPECT_TRUE(prefs->save().ok());
}

TEST(Preferences, BrokenFileIsKeptAsBadAndReadAsEmpty)
{
    struct Case
    {
        const char* name;
        std::string content;
    };
    // Some contents are not valid JSON, others are valid but hold something preferences cannot
    // store. The limits are those of the types: 4294967296 is 2^32, -2147483649 is one below the
    // smallest 32-bit int, 1e99 fits a double but not a float, and 1e400 fits neither. The 100000
    // nested brackets must be refused without the parser running out of stack.
    const Case cases[] = {
        {"empty file", ""},
        {"cut short", "{\"PLayerName\": \"An"},
        {"not an object", "[1, 2]"},
        {"null value", "{\"a\": null}"},
        {"array value", "{\"a\": [1]}"},
        {"bool value", "{\"a\": true}"},
        {"int beyond 32 bits", "{\"a\": 4294967296}"},
        {"negative int beyond 32 bits", "{\"a\": -2147483649}"},
        {"float beyond float", "{\"a\": 1e99}"},
        {"bad utf-8", "{\"a\": \"\xff\xfe\"}"},
        {"trailing junk", "{\"a\": 1} x"},
        {"number beyond double", "{\"a\": 1e400}"},
        {"nested without end", "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
        {"nested a little", "{\"a\": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so a ".bad" file from an earlier case cannot satisfy the
        // checks.
        TempFolder tmp;
        KeptLog log;
        const std::string file = tmp / "prefs.json";
        write_text(file, c.content);
        auto prefs = Preferences::load(file, log.log);
        // A broken file is dropped as a whole. In the "trailing junk" case "a" is well formed and
        // comes before the junk, and it still must not be loaded.
        EXPECT_FALSE(prefs->has_key("a"));
        EXPECT_FALSE(prefs->has_key("PLayerName"));
        EXPECT_TRUE(log.warned_about(file + ".bad"));
        EXPECT_EQ(read_text(file + ".bad"), c.content);
        // The file is moved, not copied, so the old name is free for the next save.
        EXPECT_FALSE(std::filesystem::exists(file));

        prefs->set_int("FirstLoad", 1);
        ASSERT_TRUE(prefs->save().ok());
        EXPECT_EQ(read_text(file + ".bad"), c.content) << "saving must not touch the kept file";
    }
}

TEST(Preferences, FileWrittenByHandIsRead)
{
    TempFolder tmp;
    KeptLog log;
    write_text(tmp / "prefs.json", "{ \"PLayerName\": \"\\u0410\\u043d\\u043d\\u0430\", \"FirstLoad\": 1, "
                                   "\"volume\": 0.75, \"big\": 2147483647, \"exp\": 1e3 }");
    auto prefs = Preferences::load(tmp / "prefs.json", log.log);
    EXPECT_EQ(prefs->get_string("PLayerName"), "Анна");
    EXPECT_EQ(prefs->get_int("FirstLoad"), 1);
    EXPECT_EQ(prefs->get_float("volume"), 0.75f);
    EXPECT_EQ(prefs->get_int("big"), 2147483647);
    EXPECT_EQ(prefs->get_float("exp"), 1000.0f);
    EXPECT_TRUE(log.warnings.empty());
}

TEST(Preferences, BadUtf8IsStoredWithReplacementsAndLogged)
{
    TempFolder tmp;
    KeptLog log;
    {
        auto prefs = Preferences::load(tmp / "prefs.json", log.log);
        // The literal is split because B is a hex digit and would be taken into the \xff escape.
        // \xff is not valid UTF-8 on its own, and \xe2\x82 is a three-byte character that lacks
        // its last byte.
        prefs->set_string("name", "A\xff" "B\xe2\x82");
        prefs->set_string("bad\xc0key", "v");
        ASSERT_TRUE(prefs->save().ok());
        // EF BF BD is U+FFFD, the replacement character. The cut-off character gives two of them,
        // one for each of its bytes.
        EXPECT_EQ(prefs->get_string("name"), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD\xEF\xBF\xBD");
        EXPECT_EQ(prefs->get_string("bad\xc0key"), "v") << "lookups clean the key the same way";
    }
    // One warning for each of the two bad setter calls. Saving and looking up the bad key add
    // none.
    EXPECT_EQ(log.warnings.size(), 2u);
    auto back = Preferences::load(tmp / "prefs.json", log.log);
    EXPECT_EQ(back->get_string("name"), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD\xEF\xBF\xBD");
    // The file holds the cleaned key, so the key spelled with the replacement character finds it
    // as well.
    EXPECT_EQ(back->get_string("bad\xEF\xBF\xBDkey"), "v");
}

TEST(Preferences, NonFiniteFloatIsRefused)
{
    TempFolder tmp;
    KeptLog log;
    auto prefs = Preferences::load(tmp / "prefs.json", log.log);
    prefs->set_float("f", 1.0f);
    // JSON has no way to write NaN or infinity, so the setter turns them away and the earlier 1.0
    // stays. Each refusal logs one warning.
    prefs->set_float("f", std::numeric_limits<float>::quiet_NaN());
    prefs->set_float("f", std::numeric_limits<float>::infinity());
    EXPECT_EQ(prefs->get_float("f"), 1.0f);
    EXPECT_EQ(log.warnings.size(), 2u);
    EXPECT_TRUE(prefs->save().ok());
}

} // namespace
} // namespace platform
