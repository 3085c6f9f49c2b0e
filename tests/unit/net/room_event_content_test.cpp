// Decoding the controller's room events from what a peer sent: the good shapes, every wrong type and length, and
// the ids a sender may name.
#include "net/room_event_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace platform;
using namespace game;

namespace
{

/// A participant announcement as an honest member sends it.
Value::ObjectArray record(int net_id, int view_id, int owner = -1000)
{
    // Elements are read by position. Counting from 0, element 0 is the net id, 1 the view id, 8
    // the name, 12 to 18 the seven floats and 20 the owner. Tests below overwrite elements by
    // these indexes, so the order must stay. The default owner of -1000 makes this a player's
    // record; an owner that names a member makes it a bot's.
    return {Value(net_id),  Value(view_id), Value(false), Value(false), Value(1),     Value(0),    Value(2),
            Value(-1),      Value("Anna"),  Value(7),     Value(3),     Value(2),     Value(1.0f), Value(0.0f),
            Value(2.0f),    Value(0.0f),    Value(0.0f),  Value(0.0f),  Value(1.0f),  Value(4),    Value(owner),
            Value(true),    Value(false),   Value(true),  Value(false)};
}

/// A value of another kind than `v`.
Value other_kind(const Value& v)
{
    // An int turns into a float and anything else into an int, so the result can never have the
    // kind of v. A float element is thus replaced by an int, which shows that the decoder does not
    // convert between numbers.
    return v.kind() == ValueKind::int_ ? Value(1.0f) : Value(1);
}

/// Empty when the result is accepted, else the reason it gives.
template <typename T> std::optional<std::string> reason(const Result<T>& r)
{
    return r.ok() ? std::nullopt : std::optional<std::string>(r.error().message);
}

// A null want means the content must be accepted. Otherwise the reason has to contain want, so a
// case may give just the telling part of a message.
void expect_outcome(const std::optional<std::string>& got, const char* want)
{
    if (!want)
        EXPECT_FALSE(got) << "dropped: " << got.value_or("");
    else
    {
        // ASSERT leaves this helper before the dereference below, but the calling test carries on
        // with its next case. It also requires the helper to return void.
        ASSERT_TRUE(got) << "accepted, expected: " << want;
        EXPECT_NE(got->find(want), std::string::npos) << *got;
    }
}

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

} // namespace

TEST(RoomEventContent, AnAnnouncementGivesItsIdsAndItsElements)
{
    // A bot of member 2. The three ids differ from one another, so a decoder that mixed up two
    // fields would fail here.
    Value content(record(-2001, 2002, 2));
    // The sender and the member list are passed beside the content, so the ids claimed in it can
    // be held against them.
    const int members[] = {1, 2};
    auto a = decode_announcement(content, 2, members);
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ(a->net_id, -2001);
    EXPECT_EQ(a->view_id, 2002);
    EXPECT_EQ(a->owner_id, 2);
    EXPECT_EQ(a->elements, content.as_array());
}

TEST(RoomEventContent, AnAnnouncementOfTheWrongShapeIsDropped)
{
    const int members[] = {1, 2};
    // The sender is 2 in each check and the ids in the records are ones it may use, so only the
    // shape can be the cause of a drop.
    auto check = [&](const Value& content, const char* want) {
        expect_outcome(reason(decode_announcement(content, 2, members)), want);
    };
    check(Value(2), "not an object array");
    Value::ObjectArray r = record(2, 2001);
    r.pop_back();
    check(Value(r), "24 elements instead of 25");
    // Each check starts again from a good record, so that it holds one fault at a time and the
    // expected reason is unambiguous.
    r = record(2, 2001);
    r.emplace_back(false);
    check(Value(r), "26 elements instead of 25");
    check(Value(Value::ObjectArray{}), "0 elements instead of 25");
    // Puts a wrong kind at each index in turn. The message must name that index, so swapping two
    // type checks inside the decoder would show.
    for (std::size_t i = 0; i < announcement_size; ++i)
    {
        SCOPED_TRACE(i);
        r = record(2, 2001);
        r[i] = other_kind(r[i]);
        check(Value(r), ("element " + std::to_string(i) + " has the wrong type").c_str());
    }
    // Elements 12 to 18 are the record's floats. NaN fails every ordered comparison, so a range
    // check written as "too small or too large" would let it pass; it is tried beside both
    // infinities, 21 cases in all.
    for (std::size_t i = 12; i <= 18; ++i)
        for (float bad : {not_a_number, infinity, -infinity})
        {
            SCOPED_TRACE(i);
            r = record(2, 2001);
            r[i] = Value(bad);
            check(Value(r), ("element " + std::to_string(i) + " is not a finite number").c_str());
        }
}

// The content has the right shape throughout; what varies is whether sender 2 may use the ids in
// it.
TEST(RoomEventContent, AnAnnouncementNamesOnlyWhatItsSenderRuns)
{
    struct Case
    {
        const char* name;
        Value::ObjectArray content;
        const char* drop; // nullptr: accepted
    };
    // For member 2 the view ids 2001 and 2999 are taken, while 2000 and 3001 are not: the range is
    // 2 * 1000 + 1 to 2 * 1000 + 999. A player's net id must equal the sender. A bot must name the
    // sender as its owner and may not use a member's number, 0, or the markers -1 and -1000.
    const Case cases[] = {
        {"the sender's player", record(2, 2001), nullptr},
        {"the sender's bot", record(-2001, 2002, 2), nullptr},
        {"the last identifier a member allocates", record(2, 2999), nullptr},
        {"another member's player", record(3, 2001), "a player record for participant 3"},
        {"a bot naming another owner", record(-2001, 2002, 3), "a bot record naming member 3 as its owner"},
        {"a bot under a member's number", record(1, 2002, 2), "a bot under the identity 1"},
        {"a bot under the sender's own number", record(2, 2002, 2), "a bot under the identity 2"},
        {"a bot under 0", record(0, 2002, 2), "a bot under the identity 0"},
        {"a bot under -1, no killer", record(-1, 2002, 2), "a bot under the identity -1"},
        {"a bot under -1000, no owner", record(-1000, 2002, 2), "a bot under the identity -1000"},
        {"view identifier 0", record(2, 0), "view identifier 0 is not one of member 2's"},
        {"a negative view identifier", record(2, -2001), "view identifier -2001"},
        {"another member's view identifier", record(2, 3001), "view identifier 3001"},
        {"a view identifier ending in 000", record(2, 2000), "view identifier 2000"},
    };
    const int members[] = {1, 2};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        expect_outcome(reason(decode_announcement(Value(c.content), 2, members)), c.drop);
    }
}

// The three decoders share one shape, a bare int, so one table of contents serves them all.
TEST(RoomEventContent, RemovalsKillsAndPointNumbersAreInts)
{
    struct Case
    {
        Value content;
        // The int that each decoder must return, or empty when all three must refuse the content.
        // A float or a bool is not converted, even when its value is a whole number.
        std::optional<int> taken;
    };
    const Case cases[] = {
        {Value(7), 7},
        {Value(-2001), -2001},
        {Value(1.0f), std::nullopt},
        {Value("7"), std::nullopt},
        {Value(true), std::nullopt},
        {Value(), std::nullopt},
        {Value(Value::ObjectArray{Value(7)}), std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.taken));
        auto removal = decode_removal(c.content);
        auto kill = decode_kill(c.content);
        auto point = decode_level_object_id(c.content);
        if (c.taken)
        {
            // Guards the dereferences below, since a refused result holds no value to read.
            ASSERT_TRUE(removal.ok() && kill.ok() && point.ok());
            EXPECT_EQ(removal->net_id, *c.taken);
            EXPECT_EQ(kill->killer_id, *c.taken);
            EXPECT_EQ(point->oid, *c.taken);
        }
        else
            for (const auto& why : {reason(removal), reason(kill), reason(point)})
                expect_outcome(why, "not an int");
    }
}

TEST(RoomEventContent, APointTableIsTwoArraysOfOneLength)
{
    using Ints = std::vector<std::int32_t>;
    using Bools = std::vector<bool>;
    // Builds the pair in the order the decoder expects, ids first and flags second. Parameters are
    // taken by value so that they can be moved into the array.
    auto table = [](Value a, Value b) { return Value(Value::ObjectArray{std::move(a), std::move(b)}); };
    struct Case
    {
        const char* name;
        Value content;
        const char* drop;
    };
    // Two empty arrays are a valid table, because only a difference in length is refused. The
    // element kinds are strict as well: an object array that holds ints does not pass for an int
    // array.
    const Case cases[] = {
        {"three points", table(Value(Ints{0, 1, 2}), Value(Bools{true, false, true})), nullptr},
        {"a level without points", table(Value(Ints{}), Value(Bools{})), nullptr},
        {"no array", Value(3), "not an int array and a bool array"},
        {"one element", Value(Value::ObjectArray{Value(Ints{0})}), "not an int array and a bool array"},
        {"three elements",
         Value(Value::ObjectArray{Value(Ints{0}), Value(Bools{true}), Value(Bools{true})}),
         "not an int array and a bool array"},
        {"the arrays swapped", table(Value(Bools{true}), Value(Ints{0})), "not an int array and a bool array"},
        {"two int arrays", table(Value(Ints{0}), Value(Ints{1})), "not an int array and a bool array"},
        {"an object array of ints", table(Value(Value::ObjectArray{Value(0)}), Value(Bools{true})),
         "not an int array and a bool array"},
        {"more ids than flags", table(Value(Ints{0, 1}), Value(Bools{true})), "the two arrays differ in length"},
        {"more flags than ids", table(Value(Ints{0}), Value(Bools{true, false})), "the two arrays differ in length"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto t = decode_level_object_table(c.content);
        expect_outcome(reason(t), c.drop);
        // A refused table has no fields to compare; its reason was checked above.
        if (t.ok())
        {
            EXPECT_EQ(t->ids, (*c.content.as_array())[0].as_int_array());
            EXPECT_EQ(t->awalable, (*c.content.as_array())[1].as_bool_array());
            EXPECT_EQ(t->elements, c.content.as_array());
        }
    }
}

TEST(RoomEventContent, AMoneyDropIsAnIdAndAFinitePlace)
{
    auto drop_of = [](Value id, Value where) {
        return Value(Value::ObjectArray{std::move(id), std::move(where)});
    };
    struct Case
    {
        const char* name;
        Value content;
        const char* drop;
    };
    // NaN is placed in y and infinity in x, so checking a single component would not be enough to
    // pass. The accepted place has three different components.
    const Case cases[] = {
        {"a death at a place", drop_of(Value(2), Value(Vec3{1, 0, -3})), nullptr},
        {"no array", Value(2), "not an int and a vector"},
        {"the place missing", Value(Value::ObjectArray{Value(2)}), "not an int and a vector"},
        {"a third element", Value(Value::ObjectArray{Value(2), Value(Vec3{}), Value(1)}), "not an int and a vector"},
        {"an id that is no int", drop_of(Value(2.0f), Value(Vec3{})), "not an int and a vector"},
        {"a place that is no vector", drop_of(Value(2), Value(3)), "not an int and a vector"},
        {"a place that is not a number", drop_of(Value(2), Value(Vec3{0, not_a_number, 0})), "the position is not finite"},
        {"a place at infinity", drop_of(Value(2), Value(Vec3{infinity, 0, 0})), "the position is not finite"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = decode_money_drop(c.content);
        expect_outcome(reason(m), c.drop);
        // One case in the table is accepted, so its id 2 and z of -3 are written out here. Another
        // accepted case would need its expected values in the table.
        if (m.ok())
        {
            EXPECT_EQ(m->net_id, 2);
            EXPECT_EQ(m->position.z, -3.0f);
            EXPECT_EQ(m->elements, c.content.as_array());
        }
    }
}

// Text that is too long is shortened, not refused; only content of another kind is dropped.
TEST(RoomEventContent, AChatLineIsTextCutAtACharacterBoundary)
{
    auto line = decode_chat_line(Value("hello"));
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line->text, "hello");

    for (const Value& v : {Value(8), Value(), Value(Value::ObjectArray{Value("hi")})})
        expect_outcome(reason(decode_chat_line(v)), "not a string");

    // Text of exactly max_chat_bytes is kept whole, and one byte more loses just that byte.
    std::string exact(max_chat_bytes, 'a');
    EXPECT_EQ(decode_chat_line(Value(exact))->text, exact);
    EXPECT_EQ(decode_chat_line(Value(exact + "b"))->text, exact);
    // A two-byte letter that would straddle the limit goes whole.
    std::string straddling = std::string(max_chat_bytes - 1, 'a') + "\xc3\xa9";
    // The text is max_chat_bytes + 1 bytes long. A plain cut at the limit would keep the first
    // byte of the letter without its second and leave invalid UTF-8, so the result ends one byte
    // short of the limit.
    EXPECT_EQ(decode_chat_line(Value(straddling))->text, std::string(max_chat_bytes - 1, 'a'));
}
