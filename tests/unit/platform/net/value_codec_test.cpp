// The typed content codec: every kind survives a round trip with its kind intact, and bad bytes are errors; decoding
// into a kept value gives the same as a fresh decode, and reuses its storage.
#include "platform/value_codec.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform
{
namespace
{

// Takes ints so that hex bytes and characters such as 'h' can stand in one list. The cast keeps
// the low eight bits of each.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> b;
    for (int x : v)
        b.push_back(std::uint8_t(x));
    return b;
}

// Sends each case through the codec twice, once into a new value and once over a kept value that
// already holds something else. A case that fails to decode ends the test there, since ASSERT
// returns from the function, so later cases are not tried.
TEST(ValueCodec, EveryKindRoundTripsWithItsKind)
{
    struct Case
    {
        const char* name;
        Value value;
    };
    const Case cases[] = {
        {"none", Value()},
        {"small int", Value(3)},
        {"int extremes", Value(Value::ObjectArray{Value(std::numeric_limits<std::int32_t>::min()),
                                                  Value(std::numeric_limits<std::int32_t>::max())})},
        {"whole-numbered float stays a float", Value(2.0f)},
        {"negative zero float", Value(-0.0f)},
        {"fraction", Value(0.1f)},
        {"bools", Value(Value::ObjectArray{Value(true), Value(false)})},
        {"empty string", Value("")},
        {"utf-8 string", Value("Jöran ✓")},
        {"vector", Value(Vec3{1.5f, -2, 1e30f})},
        {"quaternion", Value(Quat{0, 0.7071f, 0, 0.7071f})},
        {"int array", Value(std::vector<std::int32_t>{0, -1, 65536})},
        {"empty int array", Value(std::vector<std::int32_t>{})},
        {"bool array", Value(std::vector<bool>{true, false, true})},
        {"nested", Value(Value::ObjectArray{Value(1), Value(Value::ObjectArray{Value("a"), Value(Vec3{})})})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto decoded = decode_value(encode_value(c.value));
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        EXPECT_EQ(decoded.value(), c.value);
        // The kind is compared apart from the value, so a whole-numbered float that came back as
        // an int is caught even if equality were to treat the two as the same.
        EXPECT_EQ(decoded.value().kind(), c.value.kind());
        // Into a kept value that holds something else, longer and deeper, as a reused slot does.
        Value kept(Value::ObjectArray{Value("old"), Value(Value::ObjectArray{Value(1), Value(2), Value(3)}),
                                      Value(std::vector<std::int32_t>{9, 9, 9, 9}), Value(7)});
        ASSERT_TRUE(decode_value_into(encode_value(c.value), kept).ok());
        EXPECT_EQ(kept, c.value);
        EXPECT_EQ(kept.kind(), c.value.kind());
    }
}

// No expected values are written down here. Each input goes through both ways of decoding, and
// what is checked is that they agree, on the value when it decodes and on the error text when it
// does not. An input that neither accepts passes too, as long as both refuse it in the same words.
TEST(ValueCodec, FormsOtherWritersUseDecodeAlikeIntoAKeptValue)
{
    // msgpack has several forms for one number, string or array; another writer may choose any of them.
    const std::vector<std::uint8_t> cases[] = {
        bytes_of({0xd0, 0x05}),                               // int8 holding a positive number
        bytes_of({0xd0, 0x85}),                               // int8, negative
        bytes_of({0xd1, 0xff, 0x00}),                         // int16, negative
        bytes_of({0xcd, 0x01, 0x00}),                         // uint16
        bytes_of({0xce, 0x7f, 0xff, 0xff, 0xff}),             // uint32 at the top of int32
        bytes_of({0xcf, 0, 0, 0, 0, 0, 0, 0, 5}),             // uint64, small
        bytes_of({0xd3, 0xff, 0xff, 0xff, 0xff, 0x80, 0, 0, 0}), // int64 at the bottom of int32
        bytes_of({0xd3, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff}), // int64 below int32
        bytes_of({0xd9, 2, 'h', 'i'}),                        // str8
        bytes_of({0xda, 0, 1, 'x'}),                          // str16
        bytes_of({0xdc, 0, 2, 1, 0xc3}),                      // array16
        bytes_of({0xdd, 0, 0, 0, 1, 0xc0}),                   // array32
        bytes_of({0xc7, 12, 1, 0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0}), // ext8 holding a vector
        bytes_of({0xc7, 0, 3}),                               // ext8, an empty int array
        bytes_of({0xd6, 3, 1, 0, 0, 0}),                      // fixext4, an int array of one
        bytes_of({0xdc, 0x40, 0x00, 1}),                      // array16 claiming more than there is
        bytes_of({0xd6, 3, 1, 0}),                            // fixext4 cut short
        bytes_of({0xca, 0x3f, 0x80}),                         // float32 cut short
        bytes_of({0xc1}),                                     // the byte msgpack never uses
        bytes_of({0x92, 1}),                                  // an array missing an element
    };
    for (const auto& bytes : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        auto fresh = decode_value(bytes);
        // Starts as an array of two, so a decode that left old elements behind would differ from
        // the fresh one.
        Value kept(Value::ObjectArray{Value(1), Value("two")});
        auto into = decode_value_into(bytes, kept);
        // This has to stop the test on a mismatch: the branches below read the value or the error
        // of both results, which makes sense only once both are known to have gone the same way.
        ASSERT_EQ(into.ok(), fresh.ok());
        if (fresh.ok())
            EXPECT_EQ(kept, fresh.value());
        else
            EXPECT_EQ(into.error().text(), fresh.error().text());
    }
}

TEST(ValueCodec, AListOfValuesEncodesAsItsArray)
{
    std::vector<Value> values{Value(Vec3{1, 2, 3}), Value(Quat{0, 0, 0, 1}), Value(std::vector<bool>{true})};
    // The stray 0xff shows that the call replaces what the buffer holds. If it appended, the
    // result would start with 0xff and differ from the plain encoding.
    std::vector<std::uint8_t> out{0xff};
    encode_values_into(values, out);
    EXPECT_EQ(out, encode_value(Value(Value::ObjectArray(values))));
    // The buffer still holds the three values from above, so the empty list also shows that a
    // shorter result leaves no old bytes at the end.
    encode_values_into({}, out);
    EXPECT_EQ(out, encode_value(Value(Value::ObjectArray{})));
}

TEST(ValueCodec, DecodingTheSameShapeAgainAllocatesNothing)
{
    if (!test::allocation_counter_sees_malloc)
        GTEST_SKIP() << "under a sanitizer the counter sees operator new only, and the decoder's malloc is hidden";
    Value kept;
    // The messages differ in their first number only. Six elements of the same kinds follow each
    // time, so storage made by the first decode fits the second.
    auto damage = [](int n) {
        return encode_value(Value(Value::ObjectArray{Value(n), Value(7), Value(2), Value(0.5f), Value(0.0f),
                                                     Value(-1.0f)}));
    };
    auto stream = encode_value(Value(Value::ObjectArray{Value(Vec3{1, 2, 3}), Value(Quat{0, 0, 0, 1})}));
    // This first decode may allocate; it builds the storage that the counted one is to reuse.
    ASSERT_TRUE(decode_value_into(damage(1), kept).ok());
    // Encoded before the counter is read, because building the byte vector allocates and would be
    // counted against the decoder.
    auto second = damage(2);
    long before = test::allocation_count();
    ASSERT_TRUE(decode_value_into(second, kept).ok());
    EXPECT_EQ(test::allocation_count() - before, 0);
    // Element 0 was 1 after the first decode, so a 2 shows the second one really wrote its values
    // and did not pass by doing nothing.
    EXPECT_EQ(*kept.as_array()->at(0).as_int(), 2);

    // The same check for a vector and a quaternion, which travel as ext payloads. The counter is
    // read anew, so what the checks in between allocated does not matter.
    Value values;
    ASSERT_TRUE(decode_value_into(stream, values).ok());
    before = test::allocation_count();
    ASSERT_TRUE(decode_value_into(stream, values).ok());
    EXPECT_EQ(test::allocation_count() - before, 0);
}

// Kept out of the round-trip table because a NaN never equals itself, so comparing floats would
// fail even on a perfect copy. The test asks isnan instead.
TEST(ValueCodec, ANotANumberFloatKeepsItsBits)
{
    auto decoded = decode_value(encode_value(Value(std::numeric_limits<float>::quiet_NaN())));
    ASSERT_TRUE(decoded.ok());
    // Checked before it is dereferenced on the next line; a value of another kind would have no
    // float to give.
    ASSERT_TRUE(decoded.value().as_float());
    EXPECT_TRUE(std::isnan(*decoded.value().as_float()));
}

TEST(ValueCodec, BadBytesAreErrorsThatSayWhere)
{
    // Limits this low let inputs of a few bytes reach them: "hello" has 5 characters against 4,
    // and three nested arrays go one deeper than the 2 allowed.
    ValueLimits small;
    small.max_bytes = 64;
    small.max_string = 4;
    small.max_array = 3;
    small.max_depth = 2;
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Part of the message, not all of it. A leading index says where the fault lies: in the
        // bool array holding 1 and 2, the 2 is at fault, so the text has "[1]".
        const char* expected;
    };
    // The last case breaks two limits. Its 70 characters exceed both the 4 for a string and the 64
    // for the whole input, and the size of the input is what must be reported.
    const Case cases[] = {
        {"empty", {}, "no bytes"},
        {"truncated", bytes_of({0x92, 1}), "undecodable"},
        {"trailing", bytes_of({1, 2}), "trailing"},
        {"int beyond 32 bits", bytes_of({0x91, 0xce, 0x80, 0, 0, 0}), "[0]: integer beyond 32 bits"},
        {"double", bytes_of({0xcb, 0, 0, 0, 0, 0, 0, 0, 0}), "not a value kind"},
        {"empty map", bytes_of({0x80}), "not a value kind"},
        {"map", bytes_of({0x81, 1, 1}), "undecodable"},
        {"bytes", bytes_of({0xc4, 0}), "not a value kind"},
        {"string over the limit", encode_value(Value("hello")), "a string longer than 4 bytes"},
        {"array over the limit", encode_value(Value(Value::ObjectArray(4))), "an array longer than 3"},
        {"int array over the limit", encode_value(Value(std::vector<std::int32_t>{1, 2, 3, 4})), "longer than 3"},
        {"bool array over the limit", encode_value(Value(std::vector<bool>(4))), "longer than 3"},
        {"nested too deep", bytes_of({0x91, 0x91, 0x91, 1}), "nested deeper than 2"},
        {"vector of the wrong size", bytes_of({0xd5, 1, 0, 0}), "12 bytes"},
        {"int array of odd bytes", bytes_of({0xc7, 3, 3, 1, 2, 3}), "4 bytes per element"},
        {"bool not 0 or 1", bytes_of({0xd5, 4, 1, 2}), "[1]: a bool must be 0 or 1"},
        {"unknown ext", bytes_of({0xd4, 9, 0}), "unknown ext type 9"},
        {"over the size limit", encode_value(Value(std::string(70, 'x'))), "over the limit of 64"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto decoded = decode_value(c.bytes, small);
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.error().text().find(c.expected), std::string::npos) << decoded.error().text();
        Value kept(Value::ObjectArray{Value(1)});
        auto into = decode_value_into(c.bytes, kept, small);
        ASSERT_FALSE(into.ok());
        // The whole text must match here, not just the expected part, so both ways of decoding
        // name the same place and reason.
        EXPECT_EQ(into.error().text(), decoded.error().text());
    }
}

} // namespace
} // namespace platform
