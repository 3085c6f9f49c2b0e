// The wire codec: every message survives a round trip, and bad bytes give an error naming the problem.
#include "service/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace service
{
namespace
{

// Takes ints so that cases can mix numbers and character literals without narrowing errors; each
// value is cut to one byte.
Bytes bytes_of(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(std::uint8_t(x));
    return b;
}

// Encodes and decodes each message and compares the whole value, so a field lost or changed on the
// way shows up.
TEST(Protocol, EveryClientMessageRoundTrips)
{
    // The values sit at edges: code 255, an empty game version, negative and largest 32-bit member
    // numbers, a repeated target, and 3,000 bytes of content, which need a two-byte length.
    const ClientMessage cases[] = {
        Hello{protocol_version, "1"},
        Hello{77, ""},
        JoinLobby{},
        LeaveLobby{},
        JoinOrCreateRoom{"level_01", 8},
        JoinOrCreateRoom{"x", 255},
        LeaveRoom{},
        RaiseEvent{1, Receivers::all, {}, true, bytes_of({0x93, 1, 2, 3})},
        RaiseEvent{255, Receivers::others, {}, false, {}},
        RaiseEvent{8, Receivers::list, {3, -1, 2147483647, 3}, true, Bytes(3000, 0xab)},
        SendStream{-5, bytes_of({1, 2})},
        SendStream{1001, {}},
        Resume{"level_01", 3, {0xff, 0, 0xff}},
    };
    for (const ClientMessage& m : cases)
    {
        SCOPED_TRACE(std::string(message_name(m)));
        auto decoded = decode_client_message(encode(m));
        // Must be fatal, since the next line reads the decoded value.
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        EXPECT_EQ(decoded.value(), m);
    }
}

// The same check for the other direction, including an empty room list, a member count above one
// byte and an unsigned value close to the 32-bit limit.
TEST(Protocol, EveryServiceMessageRoundTrips)
{
    const ServiceMessage cases[] = {
        Welcome{protocol_version, 16384},
        RoomList{},
        RoomList{{{"level_01", 8, 3}, {"level_02", 0, 0}, {"big", 255, 2000}}},
        RoomJoined{"level_01", 8, 4, 1, {1, 2, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        JoinRefused{"level_01", Cause::room_full, "room full (8 members)"},
        MemberEntered{7},
        MemberLeft{2},
        MasterChanged{3},
        RoomLeft{},
        Event{2, 13, bytes_of({0xc3})},
        Stream{5, 2001, Bytes(40, 7)},
        Closing{Cause::rate_limited, "more than 2000 messages in one second"},
        Resumed{"arena", 2, 1, 0xfffffff0u},
        ResumeRefused{Cause::cannot_resume, "no place is kept for that member"},
        Redirect{"level_01", "10.0.0.2:7002"},
    };
    for (const ServiceMessage& m : cases)
    {
        SCOPED_TRACE(std::string(message_name(m)));
        auto decoded = decode_service_message(encode(m));
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        EXPECT_EQ(decoded.value(), m);
    }
}

// The hot-path encoders write straight into a buffer, and their output must be byte for byte that
// of encode(), because receivers decode both the same way.
TEST(Protocol, HotPathEncodersMatchTheGeneralOnes)
{
    Bytes content = bytes_of({9, 8, 7});
    // Reused for all four calls on purpose: an encoder that appended instead of replacing the old
    // contents would fail from the second comparison on.
    Bytes out;
    encode_event(3, 12, content, out);
    EXPECT_EQ(out, encode(ServiceMessage(Event{3, 12, content})));
    encode_stream(3, 44, content, out);
    EXPECT_EQ(out, encode(ServiceMessage(Stream{3, 44, content})));
    std::vector<MemberNumber> targets{2, 5};
    encode_raise_event(12, Receivers::list, targets, false, content, out);
    EXPECT_EQ(out, encode(ClientMessage(RaiseEvent{12, Receivers::list, targets, false, content})));
    encode_send_stream(-3, content, out);
    EXPECT_EQ(out, encode(ClientMessage(SendStream{-3, content})));
}

// Uses the full decoder as reference for read_relayed(). The in-place reader may decline a
// message, but it must not decline an event or stream the decoder accepts, nor read one
// differently.
TEST(Protocol, ARelayedEventOrStreamReadInPlaceIsWhatTheDecoderGives)
{
    // Each is either taken in place exactly as the full decoder would decode it, or left to the full decoder.
    Bytes content(300, 5);
    // 300 bytes do not fit MessagePack's one-byte length, so this takes the 16-bit form. It has a
    // name because the size limit check at the end uses it again.
    Bytes sixteen_bit_bin = encode(ServiceMessage(Event{2, 10, content}));
    // The hand-written frames vary one valid event: 0x94 opens four fields, 72 is the tag, then
    // come the sender, the code, and 0xc4 with a one-byte length for the content. 0xd0 marks a
    // signed 8-bit number, a longer but legal way to write a small value.
    const Bytes cases[] = {
        encode(ServiceMessage(Event{3, 12, bytes_of({9, 8, 7})})),
        encode(ServiceMessage(Event{-70000, 255, {}})),
        encode(ServiceMessage(Stream{4, 4001, bytes_of({1})})),
        encode(ServiceMessage(Stream{0x7fffffff, -0x7fffffff - 1, bytes_of({1, 2})})),
        sixteen_bit_bin,
        bytes_of({0x94, 0xd0, 72, 0xd0, 3, 1, 0xc4, 0}),    // the tag and sender in a signed form
        bytes_of({0x94, 72, 3, 0xd0, 0x10, 0xc4, 0}),       // a code in a signed form
        bytes_of({0x94, 72, 3, 0xd0, 0xff, 0xc4, 0}),       // a negative code
        bytes_of({0x94, 72, 3, 0xcd, 1, 0, 0xc4, 0}),       // a code over 255
        bytes_of({0x94, 72, 0xce, 0x80, 0, 0, 0, 1, 0xc4, 0}), // a sender beyond 32 bits
        bytes_of({0x94, 72, 3, 1, 0xa1, 'x'}),              // a string for content
        bytes_of({0x94, 72, 3, 1, 0xc4, 2, 1}),             // content cut short
        bytes_of({0x94, 72, 3, 1, 0xc4, 0, 0}),             // a trailing byte
        bytes_of({0x93, 72, 3, 1}),                         // a field missing
        bytes_of({0x95, 72, 3, 1, 0xc4, 0, 0}),             // a field too many
        bytes_of({0x94, 74, 3, 1, 0xc4, 0}),                // another tag
        encode(ServiceMessage(MemberEntered{4})),
        encode(ServiceMessage(Closing{Cause::timeout, "gone"})),
        {},
    };
    for (const Bytes& b : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(b));
        RelayedView view;
        bool in_place = read_relayed(b, view);
        auto decoded = decode_service_message(b);
        if (!in_place)
        {
            // Left to the full decoder: it is something else, or bad.
            EXPECT_FALSE(decoded.ok() && (std::holds_alternative<Event>(decoded.value()) ||
                                          std::holds_alternative<Stream>(decoded.value())));
            // Nothing was read in place, so the view holds nothing to compare.
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        // Copies the viewed bytes into an owning buffer, so that a whole message can be built and
        // compared with the decoder's.
        Bytes payload(view.payload.begin(), view.payload.end());
        if (view.stream)
            EXPECT_EQ(decoded.value(), ServiceMessage(Stream{view.sender, view.view_id, payload}));
        else
            EXPECT_EQ(decoded.value(), ServiceMessage(Event{view.sender, view.code, payload}));
    }
    RelayedView view;
    // The 300-byte event is well formed, so the limit of 64 alone makes the reader decline it.
    EXPECT_FALSE(read_relayed(sixteen_bit_bin, view, {.max_message_bytes = 64})) << "over the size limit";
}

// The same comparison for what clients send, with targets and limits added.
TEST(Protocol, ARaisedEventOrStreamReadInPlaceIsWhatTheDecoderGives)
{
    DecodeLimits limits;
    // Three is chosen so that the cases hold a list of exactly the allowed length and one with a
    // target too many.
    limits.max_members = 3;
    // In the hand-written events 0x96 opens six fields: tag 6, the code, the receiver group, the
    // target list, the reliable flag (0xc3 is true) and the content. Each frame breaks one of
    // these, apart from the signed view id, which is merely an unusual form.
    const Bytes cases[] = {
        encode(ClientMessage(RaiseEvent{12, Receivers::all, {}, true, bytes_of({1, 2})})),
        encode(ClientMessage(RaiseEvent{255, Receivers::others, {}, false, {}})),
        encode(ClientMessage(RaiseEvent{3, Receivers::list, {1, -4, 0x7fffffff}, true, bytes_of({9})})),
        encode(ClientMessage(SendStream{-2001, bytes_of({7, 7})})),
        encode(ClientMessage(RaiseEvent{3, Receivers::list, {1, 2, 3, 4}, true, {}})), // more targets than allowed
        bytes_of({0x96, 6, 1, 0, 0x91, 2, 0xc3, 0xc4, 0}),   // targets for all members
        bytes_of({0x96, 6, 1, 3, 0x90, 0xc3, 0xc4, 0}),      // an unknown receiver group
        bytes_of({0x96, 6, 1, 2, 0x91, 0xa1, 'x', 0xc3, 0xc4, 0}), // a target that is not a number
        bytes_of({0x96, 6, 1, 0, 0x90, 1, 0xc4, 0}),         // a number for the reliable flag
        bytes_of({0x96, 6, 1, 0, 0x90, 0xc3, 0xc4, 0, 0}),   // a trailing byte
        bytes_of({0x97, 6, 1, 0, 0x90, 0xc3, 0xc4, 0, 0}),   // a field too many
        bytes_of({0x93, 7, 0xd0, 0x05, 0xc4, 0}),            // a view id in a signed form
        bytes_of({0x93, 7, 1, 0xa0}),                        // a string for stream data
        encode(ClientMessage(JoinOrCreateRoom{"warehouse", 8})),
        encode(ClientMessage(Hello{})),
    };
    for (const Bytes& b : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(b));
        RaisedView view;
        // Starts with a leftover number. A reader that added to the list instead of replacing it
        // would give a different RaiseEvent below.
        std::vector<MemberNumber> targets{42};
        bool in_place = read_raised(b, view, targets, limits);
        // Both readers must get the same limits, or they could rightly disagree about the list of
        // four.
        auto decoded = decode_client_message(b, limits);
        if (!in_place)
        {
            EXPECT_FALSE(decoded.ok() && (std::holds_alternative<RaiseEvent>(decoded.value()) ||
                                          std::holds_alternative<SendStream>(decoded.value())));
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        Bytes payload(view.payload.begin(), view.payload.end());
        if (view.stream)
            EXPECT_EQ(decoded.value(), ClientMessage(SendStream{view.view_id, payload}));
        else
            EXPECT_EQ(decoded.value(),
                      ClientMessage(RaiseEvent{view.code, view.receivers, targets, view.reliable, payload}));
    }
}

// Greetings are the exception to the strict field count that other messages are held to.
TEST(Protocol, AGreetingOfALaterVersionStillDecodes)
{
    // A newer client may add greeting fields; the service must still read the version to refuse it politely.
    Bytes b = bytes_of({0x94, 1, 2, 0xa1, '1', 0xc0});
    auto decoded = decode_client_message(b);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    EXPECT_EQ(std::get<Hello>(decoded.value()).protocol, 2u);
}

// Each case is wrong in one way, and the error text must contain a piece that identifies the
// problem, such as the field's name.
TEST(Protocol, BadBytesAreErrorsThatSayWhy)
{
    // Limits this low let short inputs go over them: nine characters against 8, five targets
    // against 4, and 100 bytes of data against 64.
    DecodeLimits small;
    small.max_message_bytes = 64;
    small.max_string = 8;
    small.max_members = 4;
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* expected; // a piece of the error text
    };
    // Field counts in the errors leave out the tag: 0x92 with tag 4 carries one field after it,
    // and the error asks for 2. The truncated name announces five characters (0xa5) but has one.
    // The capacity 0xcd 0x01 0x00 is 256, one more than a byte holds.
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"not msgpack", bytes_of({0xc1}), "undecodable"},
        {"truncated", bytes_of({0x93, 4, 0xa5, 'a'}), "undecodable"},
        {"trailing bytes", bytes_of({0x91, 2, 0x00}), "trailing"},
        {"not an array", bytes_of({0x05}), "tagged"},
        {"unknown tag", bytes_of({0x91, 99}), "unknown client message tag 99"},
        {"service message sent by a client", encode(ServiceMessage(RoomLeft{})), "unknown client message tag"},
        {"missing field", bytes_of({0x92, 4, 0xa1, 'a'}), "expected 2 fields"},
        {"extra field", bytes_of({0x92, 2, 0}), "expected 0 fields"},
        {"capacity over a byte", bytes_of({0x93, 4, 0xa1, 'a', 0xcd, 0x01, 0x00}), "JoinOrCreateRoom.capacity"},
        {"name not a string", bytes_of({0x93, 4, 7, 1}), "JoinOrCreateRoom.name"},
        {"name over the string limit", encode(ClientMessage(JoinOrCreateRoom{"123456789", 1})), "string over 8 bytes"},
        {"receiver group out of range",
         bytes_of({0x96, 6, 1, 3, 0x90, 0xc3, 0xc4, 0}), "RaiseEvent.receivers"},
        {"targets with receivers all",
         encode(ClientMessage(RaiseEvent{1, Receivers::all, {2}, true, {}})), "only a list"},
        {"too many targets",
         encode(ClientMessage(RaiseEvent{1, Receivers::list, {1, 2, 3, 4, 5}, true, {}})), "more than 4"},
        {"target beyond 32 bits",
         bytes_of({0x96, 6, 1, 2, 0x91, 0xcf, 1, 0, 0, 0, 0, 0, 0, 0, 0xc3, 0xc4, 0}), "targets[0]"},
        {"content as a string", bytes_of({0x96, 6, 1, 0, 0x90, 0xc3, 0xa1, 'x'}), "RaiseEvent.content"},
        {"over the size limit", encode(ClientMessage(SendStream{1, Bytes(100, 0)})), "over the limit of 64"},
        {"map instead of fields", bytes_of({0x92, 1, 0x81, 1, 2}), "a map"},
        {"nested too deep", bytes_of({0x92, 7, 0x91, 0x91, 0x91, 0x90}), "nested deeper"},
        {"resume token of the wrong size", bytes_of({0x94, 8, 0xa1, 'r', 1, 0xc4, 2, 0, 0}), "Resume.token"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto decoded = decode_client_message(c.bytes, small);
        ASSERT_FALSE(decoded.ok());
        // Matches a piece instead of the whole text, so the wording around it can change freely.
        EXPECT_NE(decoded.error().text().find(c.expected), std::string::npos) << decoded.error().text();
    }
}

// Errors inside a list must name the entry by its index, so that the faulty room can be found.
TEST(Protocol, RoomListEntriesAreChecked)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* expected;
    };
    // 0x92 opens the message, 65 is the list's tag, 0x91 a list of one room, and a complete room
    // is 0x93: name, capacity and member count. In the last case 0xff is -1, which the signed
    // count accepts.
    const Case cases[] = {
        {"entry with two fields", bytes_of({0x92, 65, 0x91, 0x92, 0xa1, 'a', 8}), "rooms[0]"},
        {"capacity over a byte", bytes_of({0x92, 65, 0x91, 0x93, 0xa1, 'a', 0xcd, 1, 0, 3}), "rooms[0].capacity"},
        {"negative member count fits", bytes_of({0x92, 65, 0x91, 0x93, 0xa1, 'a', 8, 0xff}), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto decoded = decode_service_message(c.bytes);
        // A case without an expected error text is one that must decode.
        if (std::string_view(c.expected).empty())
        {
            EXPECT_TRUE(decoded.ok());
            continue;
        }
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.error().text().find(c.expected), std::string::npos) << decoded.error().text();
    }
}

TEST(Protocol, CausesHaveReadableTexts)
{
    EXPECT_EQ(describe(Cause::room_full), "room full");
    EXPECT_EQ(describe(Cause::wrong_protocol), "wrong protocol version");
    // A value outside the enumeration still gets a text, which matters because causes arrive from
    // the network.
    EXPECT_EQ(describe(Cause(200)), "unknown cause");
}

} // namespace
} // namespace service
