// The typed content codec: every kind survives a round trip with its kind intact, and bad bytes are errors.
#include "platform/value_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform
{
namespace
{

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> b;
    for (int x : v)
        b.push_back(std::uint8_t(x));
    return b;
}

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
        EXPECT_EQ(decoded.value().kind(), c.value.kind());
    }
}

TEST(ValueCodec, ANotANumberFloatKeepsItsBits)
{
    auto decoded = decode_value(encode_value(Value(std::numeric_limits<float>::quiet_NaN())));
    ASSERT_TRUE(decoded.ok());
    ASSERT_TRUE(decoded.value().as_float());
    EXPECT_TRUE(std::isnan(*decoded.value().as_float()));
}

TEST(ValueCodec, BadBytesAreErrorsThatSayWhere)
{
    ValueLimits small;
    small.max_bytes = 64;
    small.max_string = 4;
    small.max_array = 3;
    small.max_depth = 2;
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* expected;
    };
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
    }
}

} // namespace
} // namespace platform
