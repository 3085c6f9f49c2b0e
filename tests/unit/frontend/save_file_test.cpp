// The save file's record codec against byte strings laid out by hand from the record format.
#include "frontend/save_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using game::PlayerSave;
using game::WeaponData;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// "0c 02000000" -> bytes; spaces are for reading only.
Bytes hex(std::string_view text)
{
    // Spaces and newlines go first and the rest is read in pairs, so "d0a0 d183" and "d0 a0 d1 83"
    // give the same four bytes. An odd last digit is dropped, so each piece of a stream has to
    // hold whole bytes.
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\n')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A short string (under 128 bytes) as the format writes it: one length byte, then the bytes.
std::string str(std::string_view s)
{
    // The result is hex text for hex() to turn into bytes later, not the bytes themselves, so it
    // can be joined to the other pieces with +. For example str("gun") gives "03 67 75 6e ".
    static const char* digits = "0123456789abcdef";
    std::string out;
    auto byte = [&](unsigned char b) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    };
    // The length takes exactly two digits and a space. The long-name case relies on this when it
    // cuts three characters off and puts its own two-byte length in front.
    byte(static_cast<unsigned char>(s.size()));
    for (char c : s)
        byte(static_cast<unsigned char>(c));
    return out;
}

// Hex text of a 32-bit number, lowest byte first: 300 is 0x12c and becomes "2c010000 ".
std::string le32(std::int32_t v)
{
    // The unsigned copy makes the shifts well defined for negative values, so -1 comes out as
    // "ffffffff ".
    auto u = static_cast<std::uint32_t>(v);
    // Eight digits, a space and the terminating zero need ten characters.
    char b[12];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x ", u & 0xff, (u >> 8) & 0xff, (u >> 16) & 0xff, u >> 24);
    return b;
}

// After the record type byte come the root object's id, here 1 for the PlayerSave, and later the
// format version, 1. The refusal cases below change one of these at a time.
const std::string header = "00 01000000 ffffffff 01000000 00000000 ";
// Declares library id 2, which the class and array records below name as their owner.
const std::string library = "0c 02000000 " + str("ArenaGame, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
// The class record of object 1: six member names, six type bytes, then the details those types
// need, with 08 for an int and a class name plus library id for the weapon array. It stops before
// the values, so each stream goes on with four ints, the weapons member and the money, in that
// order.
const std::string save_class = "05 01000000 " + str("PlayerSave") + "06000000 " + str("skin") + str("torso") +
                               str("heat") + str("face") + str("weapons") + str("money") +
                               "00 00 00 00 04 00  08 08 08 08 " + str("WeaponData[]") + "02000000  08  02000000 ";
// The array always has object id 3, which is why the weapons member is written as ref(3) in most
// streams. The caller must append the elements, as references or null runs that add up to the
// length.
std::string array(std::int32_t length)
{
    return "07 03000000 00 01000000 " + le32(length) + "04 " + str("WeaponData") + "02000000 ";
}
// A full class record, which spells out the member names and types. The caller appends the name,
// two ints and one byte for the laser.
std::string weapon_class(std::int32_t id)
{
    return "05 " + le32(id) + str("WeaponData") + "04000000 " + str("weapon_name") + str("accuracy") + str("speed") +
           str("laser") + "01 00 00 00  08 08 01  02000000 ";
}
// A short record for a further weapon: it has its own id but borrows the member layout from object
// 4, so weapon_class(4) has to come earlier in the stream.
std::string class_id(std::int32_t id)
{
    return "01 " + le32(id) + "04000000 ";
}
// A string record with an object id of its own, so that other places can refer to the same text.
std::string name(std::int32_t id, std::string_view s)
{
    return "06 " + le32(id) + str(s);
}
// A reference may come before the object it names: the array lists its elements by id and their
// records follow.
std::string ref(std::int32_t id)
{
    return "09 " + le32(id);
}
// Bare values with no record type byte, because the class record has already given their types.
std::string ints(std::initializer_list<std::int32_t> values)
{
    std::string out;
    for (std::int32_t v : values)
        out += le32(v);
    return out;
}
const std::string end = "0b";

// The name is optional so that a record without one, written as a null, can be told from one with
// an empty name.
std::shared_ptr<WeaponData> weapon(std::optional<std::string> n, int accuracy = 0, int speed = 0, bool laser = false)
{
    auto w = std::make_shared<WeaponData>();
    w->weapon_name = std::move(n);
    w->accuracy = accuracy;
    w->speed = speed;
    w->laser = laser;
    return w;
}

// Passing nullopt for the weapons means the member is null, while an empty vector means an array
// of length 0. The two are written differently and must stay apart when read.
PlayerSave save(int skin, int torso, int heat, int face, int money,
                std::optional<std::vector<std::shared_ptr<WeaponData>>> weapons)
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

// Compares by value, so it doesn't notice whether two elements are the same object. A failed
// ASSERT leaves only this helper, not the test that called it.
void expect_same(const PlayerSave& a, const PlayerSave& b)
{
    EXPECT_EQ(a.skin, b.skin);
    EXPECT_EQ(a.torso, b.torso);
    EXPECT_EQ(a.heat, b.heat);
    EXPECT_EQ(a.face, b.face);
    EXPECT_EQ(a.money, b.money);
    ASSERT_EQ(a.weapons.has_value(), b.weapons.has_value());
    if (!a.weapons)
        return;
    ASSERT_EQ(a.weapons->size(), b.weapons->size());
    for (std::size_t i = 0; i < a.weapons->size(); ++i)
    {
        SCOPED_TRACE("element " + std::to_string(i));
        const auto& x = (*a.weapons)[i];
        const auto& y = (*b.weapons)[i];
        // Both elements must be null or both set before either is dereferenced.
        ASSERT_EQ(bool(x), bool(y));
        if (!x)
            continue;
        EXPECT_EQ(x->weapon_name, y->weapon_name);
        EXPECT_EQ(x->accuracy, y->accuracy);
        EXPECT_EQ(x->speed, y->speed);
        EXPECT_EQ(x->laser, y->laser);
    }
}

// 130 is past the 127 that fits one length byte. It is written as 82 01: the low seven bits give
// 2, and the next byte adds 1 * 128.
const std::string long_name(130, 'x');
// Ids follow the order of writing: the array is 3, its four elements 4 to 7, and the names 8 to 11
// as each weapon is written out. Only the first weapon carries the full class record. This
// constant has to stay below the pieces it is built from, since globals in one file are
// initialised from top to bottom.
const std::string default_stream = header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) +
                                   array(4) + ref(4) + ref(5) + ref(6) + ref(7) + weapon_class(4) + name(8, "gun") +
                                   ints({0, 0}) + "00 " + class_id(5) + name(9, "machinegun") + ints({0, 0}) + "00 " +
                                   class_id(6) + name(10, "shotgun") + ints({0, 0}) + "00 " + class_id(7) +
                                   name(11, "bazooka") + ints({0, 0}) + "00 " + end;

} // namespace

// Each case is written exactly as given and read back to the same record.
TEST(SaveFile, WritesTheFormattersBytesAndReadsThemBack)
{
    struct Case
    {
        const char* name;
        PlayerSave record;
        std::string bytes;
    };
    // Nulls have three forms: "0a" for one, "0d" with a one-byte count for a short run, and "0e"
    // with a four-byte count for a long one. A null name also takes "0a" and uses up no id. The
    // five-letter Cyrillic name has length 0a because each letter takes two bytes in UTF-8.
    const Case cases[] = {
        {"default profile",
         save(0, 0, 0, 0, 0, std::vector{weapon("gun"), weapon("machinegun"), weapon("shotgun"), weapon("bazooka")}),
         default_stream},
        {"empty slots and no weapon array", save(2, -1, -1, -1, 35, std::nullopt),
         header + library + save_class + ints({2, -1, -1, -1}) + "0a " + ints({35}) + end},
        {"empty array", save(0, 0, 0, 0, 0, std::vector<std::shared_ptr<WeaponData>>{}),
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(0) + end},
        {"null elements, runs and a nameless record",
         save(1, 2, 0, 1, 7, std::vector{weapon("gun", 3, 1, true), {}, {}, weapon(std::nullopt, 6, 6), {}}),
         header + library + save_class + ints({1, 2, 0, 1}) + ref(3) + ints({7}) + array(5) + ref(4) + "0d 02 " +
             ref(5) + "0a " + weapon_class(4) + name(6, "gun") + ints({3, 1}) + "01 " + class_id(5) + "0a " +
             ints({6, 6}) + "00 " + end},
        {"a run of 300 empty elements",
         save(0, 0, 0, 0, 0, [] {
             // Elements 0 to 299 stay null. A run of 300 doesn't fit a one-byte count, so it needs
             // the four-byte form, 2c010000.
             std::vector<std::shared_ptr<WeaponData>> v(301);
             v[300] = weapon("gun");
             return v;
         }()),
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(301) + "0e 2c010000 " +
             ref(4) + weapon_class(4) + name(5, "gun") + ints({0, 0}) + "00 " + end},
        {"UTF-8 name counts bytes",
         save(0, 0, 0, 0, 0, std::vector{weapon("Ружьё")}),
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1) + ref(4) +
             weapon_class(4) + "06 05000000 0a d0a0 d183 d0b6 d18c d191 " + ints({0, 0}) + "00 " + end},
        {"130-byte name takes a two-byte length", save(0, 0, 0, 0, 0, std::vector{weapon(long_name)}),
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1) + ref(4) +
             weapon_class(4) + "06 05000000 82 01 " + str(long_name).substr(3) + ints({0, 0}) + "00 " + end},
        {"int limits", save(INT_MIN, INT_MAX, -1, 0, INT_MAX, std::vector{weapon("gun", INT_MIN, INT_MAX)}),
         header + library + save_class + "00000080 ffffff7f ffffffff 00000000 " + ref(3) + "ffffff7f " + array(1) +
             ref(4) + weapon_class(4) + name(5, "gun") + "00000080 ffffff7f 00 " + end},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes expected = hex(c.bytes);
        Bytes written;
        game::write_player_save(c.record, written);
        EXPECT_EQ(written, expected);
        // Reads the bytes laid out by hand rather than the ones just written, so a mistake shared
        // by writer and reader can't cancel itself out.
        auto read = game::read_player_save(expected);
        ASSERT_TRUE(read.ok()) << read.error().text();
        expect_same(read.value(), c.record);
    }
}

TEST(SaveFile, ARecordHeldTwiceIsWrittenOnceAndReadAsOne)
{
    // The same pointer goes into elements 0 and 2. The array then lists ids 4, 5, 4, and object 4
    // is written out once, which leaves 6 and 7 for the names.
    auto gun = weapon("gun", 2);
    PlayerSave s = save(0, 0, 0, 0, 0, std::vector{gun, weapon("shotgun"), gun});
    Bytes written;
    game::write_player_save(s, written);
    EXPECT_EQ(written, hex(header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(3) +
                           ref(4) + ref(5) + ref(4) + weapon_class(4) + name(6, "gun") + ints({2, 0}) + "00 " +
                           class_id(5) + name(7, "shotgun") + ints({0, 0}) + "00 " + end));
    auto read = game::read_player_save(written);
    ASSERT_TRUE(read.ok());
    // Compares the pointers, not the contents: sharing has to survive the reading.
    EXPECT_EQ((*read->weapons)[0], (*read->weapons)[2]);
}

// What another writer may do within the format: other ids and order, full class records for every element, a shared
// name, non-zero booleans other than 1.
TEST(SaveFile, ReadsOtherValidLayouts)
{
    std::string other_library = "0c 09000000 " +
                                str("ArenaGame, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    std::string with_library_9 = save_class;
    // The searched text is 22 characters and includes the double spaces used in save_class. If the
    // spacing there changes, find() fails and replace() throws.
    with_library_9.replace(with_library_9.find("02000000  08  02000000"), 22, "09000000  08  09000000");
    std::string element_class = weapon_class(40);
    // The library id is the last number in a class record, so the search runs from the end.
    element_class.replace(element_class.rfind("02000000"), 8, "09000000");
    std::string second_class = weapon_class(30);
    second_class.replace(second_class.rfind("02000000"), 8, "09000000");
    // The array has id 20 (0x14) and holds object 40, a null and object 30. Object 30 refers back
    // to string 50 for its name, and the laser byte 07 has to be read as true.
    std::string stream = header + other_library + with_library_9 + ints({1, 0, 2, -1}) + ref(20) + ints({500}) +
                         "07 14000000 00 01000000 " + le32(3) + "04 " + str("WeaponData") + "09000000 " + ref(40) +
                         "0a " + ref(30) + element_class + name(50, "shotgun") + ints({1, 2}) + "07 " +
                         second_class + ref(50) + ints({3, 4}) + "00 " + end;
    auto read = game::read_player_save(hex(stream));
    ASSERT_TRUE(read.ok()) << read.error().text();
    PlayerSave expected = save(1, 0, 2, -1, 500, std::vector{weapon("shotgun", 1, 2, true), {}, weapon("shotgun", 3, 4)});
    expect_same(read.value(), expected);
}

TEST(SaveFile, EveryCutOfAGoodFileIsRefused)
{
    Bytes full = hex(default_stream);
    // Starts with no bytes at all and stops one short of the full file, so even a stream lacking
    // just its end record is refused. Each cut must be reported as a file that ends too soon, not
    // as some other error.
    for (std::size_t n = 0; n < full.size(); ++n)
    {
        auto read = game::read_player_save(std::span(full.data(), n));
        ASSERT_FALSE(read.ok()) << "accepted the first " << n << " bytes";
        EXPECT_NE(read.error().message.find("ends inside"), std::string::npos) << read.error().text();
    }
}

TEST(SaveFile, RefusesStreamsThatAreNotOurSave)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The rest of a good stream after the reference to the array. With it the root case is well
    // formed except for the header, which names object 3 as the root.
    const std::string weapons_ok = ints({0}) + array(1) + ref(4) + weapon_class(4) + name(5, "gun") + ints({0, 0}) +
                                   "00 " + end;
    std::string other_class = save_class;
    // The new name has the same length as the old, so the length byte stays right and only the
    // name itself can be refused.
    other_class.replace(other_class.find(str("PlayerSave")), str("PlayerSave").size(), str("PlayerSav3"));
    std::string renamed_member = save_class;
    // heat is the third member. The expected message counts from zero and says "member 2".
    renamed_member.replace(renamed_member.find(str("heat")), str("heat").size(), str("head"));
    std::string wrong_type = save_class;
    // Changes the type of the fourth int, face, which the message calls "member 3".
    wrong_type.replace(wrong_type.find("08 08 08 08"), 11, "08 08 08 09");
    // Each stream should break one rule, so that the expected message can only come from that
    // check. In the length prefix case all five bytes ff ff ff ff 8f have the high bit set and ask
    // for a sixth. The string length ff 01 means 127 + 128 = 255 bytes, with only one text byte
    // there. In the null run case one reference plus a run of two makes three elements for an
    // array of two.
    const Case cases[] = {
        {"empty", "", "ends inside"},
        {"wrong header record", "01" + header.substr(2) + library + end, "serialization header"},
        {"wrong version", "00 01000000 ffffffff 02000000 00000000 " + library + end, "format version"},
        {"wrong record type", header + library + "08 " + end, "record type 8"},
        {"string where a record goes", header + library + name(3, "x") + end, "record type 6"},
        {"library of another name",
         header + "0c 02000000 " + str("Other, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null") + save_class +
             ints({0, 0, 0, 0}) + "0a " + ints({0}) + end,
         "another library"},
        {"class of another name", header + library + other_class + ints({0, 0, 0, 0}) + "0a " + ints({0}) + end,
         "is not part of a save"},
        {"member of another name", header + library + renamed_member + ints({0, 0, 0, 0}) + "0a " + ints({0}) + end,
         "member 2"},
        {"member of another type", header + library + wrong_type + ints({0, 0, 0, 0}) + "0a " + ints({0}) + end,
         "member 3"},
        {"unknown library id", header + save_class + ints({0, 0, 0, 0}) + "0a " + ints({0}) + end,
         "no library record"},
        {"length prefix beyond five bytes", header + "0c 02000000 ff ff ff ff 8f 01" + end, "five bytes"},
        {"string longer than the file", header + "0c 02000000 ff 01 41" + end, "ends inside"},
        {"negative array length",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(-1) + end, "array length"},
        {"huge array length",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1 << 30) + end,
         "array length"},
        {"null run past the array end",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(2) + ref(4) + "0d 02 " +
             end,
         "does not fit"},
        {"null run of zero",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(2) + "0d 00 " + end,
         "does not fit"},
        {"unknown weapon array id", header + library + save_class + ints({0, 0, 0, 0}) + ref(99) + ints({0}) + end,
         "does not hold"},
        {"unknown element id",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1) + ref(77) + end,
         "does not hold"},
        {"unknown class metadata",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1) + ref(4) + class_id(4) +
             end,
         "no class record"},
        {"weapons member pointing at its own record",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(1) + ints({0}) + end, "cycle"},
        {"element pointing at its array",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1) + ref(3) + end,
         "cycle"},
        {"element pointing at a string",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(2) + ref(4) + ref(5) +
             weapon_class(4) + name(5, "gun") + ints({0, 0}) + "00 " + end,
         "a string"},
        {"name pointing at a record",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1) + ref(4) +
             weapon_class(4) + ref(1) + ints({0, 0}) + "00 " + end,
         "a PlayerSave"},
        {"root that is not a PlayerSave",
         "00 03000000 ffffffff 01000000 00000000 " + library + save_class + ints({0, 0, 0, 0}) + ref(3) + weapons_ok,
         "root object is a WeaponData array"},
        {"duplicate object id",
         header + library + save_class + ints({0, 0, 0, 0}) + ref(3) + ints({0}) + array(1) + ref(3) +
             weapon_class(3) + end,
         "used twice"},
        {"bytes after the end", header + library + save_class + ints({0, 0, 0, 0}) + "0a " + ints({0}) + end + "00",
         "follow the end"},
        {"no end", header + library + save_class + ints({0, 0, 0, 0}) + "0a " + ints({0}), "ends inside"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto read = game::read_player_save(hex(c.bytes));
        ASSERT_FALSE(read.ok());
        // The message must match as well, so a stream refused for some other reason still fails
        // the case.
        EXPECT_NE(read.error().text().find(c.message), std::string::npos) << read.error().text();
    }
}
