// How rooms are written in Redis and which addresses the directory takes.
#include "service/directory_keys.h"

#include <gtest/gtest.h>

namespace service
{
namespace
{

TEST(DirectoryKeys, RoomKeysRoundTripWhateverTheNamesHold)
{
    const RoomKey cases[] = {
        {"1", "warehouse"},
        {"1:2", "a:b"}, // a ':' in the version or the name cannot move the split
        {"v", ":"},
        {"1", "name with spaces and ünïcode"},
    };
    for (const RoomKey& k : cases)
    {
        SCOPED_TRACE(k.game_version + " / " + k.name);
        std::string text = room_key(k);
        EXPECT_TRUE(text.starts_with("arena:room:"));
        EXPECT_EQ(parse_room_key(text), k);
    }
    EXPECT_EQ(room_key({"1:2", "a"}), "arena:room:3:1:2:a");
    EXPECT_NE(room_key({"1:2", "a"}), room_key({"1", "2:a"}));
}

TEST(DirectoryKeys, OtherKeysAreNotRooms)
{
    for (const char* text : {"", "arena:rooms", "arena:room:", "arena:room:x:1:a", "arena:room:5:1:a",
                             "arena:room:0::a", "arena:room:1:1", "other:room:1:1:a", "arena:room:1:1a"})
        EXPECT_FALSE(parse_room_key(text).has_value()) << text;
}

TEST(DirectoryKeys, RoomValuesRoundTripAndBadOnesSayWhy)
{
    ListedRoom room{{"1", "arena"}, "10.0.0.1:7777/0123456789abcdef", "10.0.0.1:7777", 8, 5};
    std::string value = room_value(room);
    EXPECT_EQ(value, "10.0.0.1:7777/0123456789abcdef\n10.0.0.1:7777\n8\n5");
    auto back = parse_room_value(room.key, value);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back.value(), room);

    struct Case
    {
        const char* value;
        const char* expected;
    };
    const Case bad[] = {
        {"", "four lines"},
        {"o\n1.2.3.4:5\n8", "four lines"},
        {"o\n1.2.3.4:5\n8\n5\nextra", "four lines"},
        {"\n1.2.3.4:5\n8\n5", "empty owner"},
        {"o\nhost\n8\n5", "address"},
        {"o\nhost:99999\n8\n5", "address"},
        {"o\n$(reboot):1\n8\n5", "address"},
        {"o\n1.2.3.4:5\n256\n5", "capacity"},
        {"o\n1.2.3.4:5\n8\n-1", "members"},
        {"o\n1.2.3.4:5\n8\nmany", "members"},
    };
    for (const Case& c : bad)
    {
        auto r = parse_room_value(room.key, c.value);
        ASSERT_FALSE(r.ok()) << c.value;
        EXPECT_NE(r.error().text().find(c.expected), std::string::npos) << r.error().text();
    }
}

TEST(DirectoryKeys, OnlyPlainHostPortAndRedisUrlsAreTaken)
{
    struct Case
    {
        const char* text;
        bool url; // parse_directory_url, else parse_host_port
        std::optional<HostPort> expected;
    };
    const Case cases[] = {
        {"127.0.0.1:7777", false, HostPort{"127.0.0.1", 7777}},
        {"rooms-2.example.org:1", false, HostPort{"rooms-2.example.org", 1}},
        {"127.0.0.1", false, std::nullopt},
        {"127.0.0.1:0", false, std::nullopt},
        {"127.0.0.1:65536", false, std::nullopt},
        {":7777", false, std::nullopt},
        {"a b:7777", false, std::nullopt},
        {"host:77x", false, std::nullopt},
        {"redis://127.0.0.1:6380", true, HostPort{"127.0.0.1", 6380}},
        {"redis://redis", true, HostPort{"redis", 6379}},
        {"redis://redis:6379/", true, HostPort{"redis", 6379}},
        {"http://redis:6379", true, std::nullopt},
        {"redis://user:secret@redis:6379", true, std::nullopt},
        {"redis://redis:6379/2", true, std::nullopt},
        {"redis://", true, std::nullopt},
    };
    for (const Case& c : cases)
    {
        auto r = c.url ? parse_directory_url(c.text) : parse_host_port(c.text);
        EXPECT_EQ(r.ok(), c.expected.has_value()) << c.text;
        if (r.ok() && c.expected)
        {
            EXPECT_EQ(r.value(), *c.expected) << c.text;
        }
    }
}

} // namespace
} // namespace service
