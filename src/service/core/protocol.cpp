// The msgpack form of every protocol message: an array whose first element is the message's tag.
#include "service/protocol.h"

#include "core/msgpack_fields.h"

#include "base/msgpack_reader.h"

#include <algorithm>

namespace service
{

namespace
{

using detail::ByteWriter;
using detail::Fields;
using detail::Packer;
using detail::pack_bytes;
using detail::pack_string;

// Client and service tags live in separate ranges so a message sent the wrong way is an error, not a mix-up.
enum Tag : std::uint8_t
{
    // These numbers are the wire format. Changing one makes this side disagree with a peer that
    // still uses the old number.
    tag_hello = 1,
    tag_join_lobby = 2,
    tag_leave_lobby = 3,
    tag_join_or_create = 4,
    tag_leave_room = 5,
    tag_raise_event = 6,
    tag_send_stream = 7,
    tag_resume = 8,

    // Service tags start at 64, which leaves 9 to 63 unused after the client tags.
    tag_welcome = 64,
    tag_room_list = 65,
    tag_room_joined = 66,
    tag_join_refused = 67,
    tag_member_entered = 68,
    tag_member_left = 69,
    tag_master_changed = 70,
    tag_room_left = 71,
    tag_event = 72,
    tag_stream = 73,
    tag_closing = 74,
    tag_resumed = 75,
    tag_resume_refused = 76,
    tag_redirect = 77,
};

// Written as a bin of the token's fixed size, the only length token_field accepts.
void pack_token(Packer& p, const ResumeToken& token)
{
    pack_bytes(p, std::span<const std::uint8_t>(token.data(), token.size()));
}

ResumeToken token_field(const Fields& f, std::size_t i)
{
    Bytes b = f.bytes(i, "token");
    ResumeToken token{};
    // The exact length is required before the copy, because a longer bin would write past the end
    // of the fixed-size token.
    if (b.size() != token.size())
        f.fail("token", "expected " + std::to_string(token.size()) + " bytes");
    std::copy(b.begin(), b.end(), token.begin());
    return token;
}

void pack_numbers(Packer& p, std::span<const MemberNumber> numbers)
{
    p.pack_array(std::uint32_t(numbers.size()));
    for (MemberNumber n : numbers)
        p.pack_int32(n);
}

// Visitor that writes one client message. Each array header counts the tag plus the fields, so
// Hello with two fields packs 3, and client_body expects 2. Field order here must match the
// indexes read there.
struct ClientPacker
{
    // p also writes into out, through the ByteWriter made in encode_into. Overloads that call an
    // encode function pass out on directly.
    Packer& p;
    Bytes& out;

    void operator()(const Hello& m)
    {
        p.pack_array(3);
        p.pack_uint8(tag_hello);
        p.pack_uint32(m.protocol);
        pack_string(p, m.game_version);
    }
    void operator()(const JoinLobby&)
    {
        p.pack_array(1);
        p.pack_uint8(tag_join_lobby);
    }
    void operator()(const LeaveLobby&)
    {
        p.pack_array(1);
        p.pack_uint8(tag_leave_lobby);
    }
    void operator()(const JoinOrCreateRoom& m)
    {
        p.pack_array(3);
        p.pack_uint8(tag_join_or_create);
        pack_string(p, m.name);
        p.pack_uint8(m.capacity);
    }
    void operator()(const LeaveRoom&)
    {
        p.pack_array(1);
        p.pack_uint8(tag_leave_room);
    }
    void operator()(const RaiseEvent& m)
    {
        // encode_raise_event clears out and makes its own packer. Nothing is lost by that, as p
        // has not written anything yet.
        encode_raise_event(m.code, m.receivers, m.targets, m.reliable, m.content, out);
    }
    void operator()(const SendStream& m) { encode_send_stream(m.view_id, m.data, out); }
    void operator()(const Resume& m)
    {
        p.pack_array(4);
        p.pack_uint8(tag_resume);
        pack_string(p, m.room);
        p.pack_int32(m.member);
        pack_token(p, m.token);
    }
};

// The same for service messages, with service_body as the reader. A change to a header count or to
// the field order must be made in both.
struct ServicePacker
{
    Packer& p;
    Bytes& out;

    void operator()(const Welcome& m)
    {
        p.pack_array(3);
        p.pack_uint8(tag_welcome);
        p.pack_uint32(m.protocol);
        p.pack_uint32(m.max_message_bytes);
    }
    void operator()(const RoomList& m)
    {
        p.pack_array(2);
        p.pack_uint8(tag_room_list);
        // The rooms form a nested list whose entries are arrays of name, capacity and member
        // count. This is the third level of nesting, the deepest decode_message lets through.
        p.pack_array(std::uint32_t(m.rooms.size()));
        for (const RoomInfo& r : m.rooms)
        {
            p.pack_array(3);
            pack_string(p, r.name);
            p.pack_uint8(r.capacity);
            p.pack_int32(r.member_count);
        }
    }
    void operator()(const RoomJoined& m)
    {
        // The tag and six fields. The member list is an array of its own and counts as one field.
        p.pack_array(7);
        p.pack_uint8(tag_room_joined);
        pack_string(p, m.room);
        p.pack_uint8(m.capacity);
        p.pack_int32(m.self);
        p.pack_int32(m.master);
        pack_numbers(p, m.members);
        pack_token(p, m.token);
    }
    void operator()(const JoinRefused& m)
    {
        p.pack_array(4);
        p.pack_uint8(tag_join_refused);
        pack_string(p, m.room);
        // Causes travel as one byte, and cause_field reads them back.
        p.pack_uint8(std::uint8_t(m.cause));
        pack_string(p, m.text);
    }
    void operator()(const MemberEntered& m) { one_number(tag_member_entered, m.member); }
    void operator()(const MemberLeft& m) { one_number(tag_member_left, m.member); }
    void operator()(const MasterChanged& m) { one_number(tag_master_changed, m.master); }
    void operator()(const RoomLeft&)
    {
        p.pack_array(1);
        p.pack_uint8(tag_room_left);
    }
    // Event and Stream share the standalone encoders, so a caller that uses those directly
    // produces the same bytes as this visitor.
    void operator()(const Event& m) { encode_event(m.sender, m.code, m.content, out); }
    void operator()(const Stream& m) { encode_stream(m.sender, m.view_id, m.data, out); }
    void operator()(const Closing& m)
    {
        p.pack_array(3);
        p.pack_uint8(tag_closing);
        p.pack_uint8(std::uint8_t(m.cause));
        pack_string(p, m.text);
    }
    void operator()(const Resumed& m)
    {
        p.pack_array(5);
        p.pack_uint8(tag_resumed);
        pack_string(p, m.room);
        p.pack_int32(m.self);
        p.pack_int32(m.master);
        p.pack_uint32(m.events_taken);
    }
    void operator()(const ResumeRefused& m)
    {
        p.pack_array(3);
        p.pack_uint8(tag_resume_refused);
        p.pack_uint8(std::uint8_t(m.cause));
        pack_string(p, m.text);
    }
    void operator()(const Redirect& m)
    {
        p.pack_array(3);
        p.pack_uint8(tag_redirect);
        pack_string(p, m.room);
        pack_string(p, m.address);
    }

    // Shared by the three messages that carry one member number: two elements, the tag and the
    // number.
    void one_number(Tag tag, MemberNumber n)
    {
        p.pack_array(2);
        p.pack_uint8(tag);
        p.pack_int32(n);
    }
};

// Strings and bins may point into the caller's bytes: every field is copied out before decode returns.
bool reference_in_place(msgpack::type::object_type, std::size_t, void*)
{
    // True tells msgpack-c to keep pointers into the input instead of copying, so unpacked objects
    // are valid only as long as the input bytes are.
    return true;
}

// The frame around both directions: check the size, unpack one value under limits, check that it
// is a tagged array, then let body build the message from the tag and the root. Errors thrown by
// the unpacker or by the field checks come back as an Error result.
template <typename Message, typename Body>
base::Result<Message> decode_message(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, Body body)
{
    if (bytes.empty())
        return base::Error{"", "", "empty message"};
    // Checked before any parsing, so an oversized message costs no unpacking work.
    if (bytes.size() > limits.max_message_bytes)
        return base::Error{"", "",
                               "message of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                                   std::to_string(limits.max_message_bytes)};
    // The unpacker has one limit for all arrays, so it gets the largest that is needed; the floor
    // of 8 leaves room for the longest message array, the seven elements of RoomJoined. Tighter
    // limits are applied field by field in Fields. The zeros leave no room for map entries or
    // extension data.
    try
    {
        // The deepest message is a room list: message array, list array, room array.
        msgpack::unpack_limit bounds(std::max({limits.max_members, limits.max_rooms, std::size_t(8)}), 0,
                                     limits.max_string, limits.max_message_bytes, 0, 3);
        std::size_t offset = 0;
        msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                                        offset, reference_in_place, nullptr, bounds);
        // The unpacker stops after one complete value and leaves offset at its end. A 10-byte
        // input whose value ends at 8 is refused with 2 trailing bytes.
        if (offset != bytes.size())
            return base::Error{"", "", std::to_string(bytes.size() - offset) + " trailing bytes"};
        // root belongs to handle, so the body must copy what it keeps before this scope ends.
        const msgpack::object& root = handle.get();
        // Ensures what Fields takes for granted: an array with at least one element. The size is
        // tested before element 0 is read.
        if (root.type != msgpack::type::ARRAY || root.via.array.size == 0 ||
            root.via.array.ptr[0].type != msgpack::type::POSITIVE_INTEGER)
            return base::Error{"", "", "not a tagged message array"};
        return body(root.via.array.ptr[0].via.u64, root);
    }
    catch (const detail::FieldError& e)
    {
        // FieldError does not derive from std::exception, so the last handler would not catch it.
        return base::Error{"", e.path, e.message};
    }
    catch (const msgpack::str_size_overflow&)
    {
        return base::Error{"", "", "a string over " + std::to_string(limits.max_string) + " bytes"};
    }
    catch (const msgpack::array_size_overflow&)
    {
        return base::Error{"", "", "an array over the element limit"};
    }
    catch (const msgpack::depth_size_overflow&)
    {
        return base::Error{"", "", "nested deeper than any message"};
    }
    catch (const msgpack::map_size_overflow&)
    {
        return base::Error{"", "", "a map, which no message has"};
    }
    catch (const std::exception& e)
    {
        // This handler has to stay last, because the msgpack errors named above also derive from
        // std::exception. It takes the rest, such as input that ends in the middle of a value.
        return base::Error{"", "", std::string("undecodable bytes: ") + e.what()};
    }
}

// Accepts any byte, so a number without an enumerator is still decoded; describe then calls it an
// unknown cause.
Cause cause_field(const Fields& f, std::size_t i)
{
    return Cause(f.unsigned_int(i, "cause", 255));
}

// Each case calls expect before it reads a field, because Fields does not check indexes itself.
// Braced initialisers are evaluated left to right, so the first bad field in wire order is the one
// reported.
ClientMessage client_body(std::uint64_t tag, const msgpack::object& root, const DecodeLimits& limits)
{
    switch (tag)
    {
    case tag_hello:
    {
        Fields f(root, "Hello", limits);
        // Surplus fields are accepted only for this message, so the protocol number of a longer
        // Hello can still be read.
        f.expect(2, false);
        return Hello{std::uint32_t(f.unsigned_int(0, "protocol", 0xffffffffu)), f.string(1, "game_version")};
    }
    case tag_join_lobby: Fields(root, "JoinLobby", limits).expect(0); return JoinLobby{};
    case tag_leave_lobby: Fields(root, "LeaveLobby", limits).expect(0); return LeaveLobby{};
    case tag_join_or_create:
    {
        Fields f(root, "JoinOrCreateRoom", limits);
        f.expect(2);
        return JoinOrCreateRoom{f.string(0, "name"), std::uint8_t(f.unsigned_int(1, "capacity", 255))};
    }
    case tag_leave_room: Fields(root, "LeaveRoom", limits).expect(0); return LeaveRoom{};
    case tag_raise_event:
    {
        Fields f(root, "RaiseEvent", limits);
        f.expect(5);
        RaiseEvent m;
        m.code = std::uint8_t(f.unsigned_int(0, "code", 255));
        // Receivers::list is the highest value accepted, here and in read_raised. An enumerator
        // with a larger value would be refused until both checks change.
        m.receivers = Receivers(f.unsigned_int(1, "receivers", std::uint8_t(Receivers::list)));
        m.targets = f.int_list(2, "targets", limits.max_members);
        // A target list is allowed only with Receivers::list; for other groups it must be present
        // but empty. read_raised applies the same rule.
        if (m.receivers != Receivers::list && !m.targets.empty())
            f.fail("targets", "only a list receiver group names targets");
        m.reliable = f.boolean(3, "reliable");
        m.content = f.bytes(4, "content");
        return m;
    }
    case tag_send_stream:
    {
        Fields f(root, "SendStream", limits);
        f.expect(2);
        return SendStream{f.int32(0, "view_id"), f.bytes(1, "data")};
    }
    case tag_resume:
    {
        Fields f(root, "Resume", limits);
        f.expect(3);
        // Three fields follow the tag, and token_field also checks the token's length.
        return Resume{f.string(0, "room"), f.int32(1, "member"), token_field(f, 2)};
    }
    // A service tag sent to this side ends here as well. The path stays empty, as there is no
    // message name to report.
    default: throw detail::FieldError{"", "unknown client message tag " + std::to_string(tag)};
    }
}

// Reads back what ServicePacker writes, under the same rules as client_body: count first, then the
// fields in wire order.
ServiceMessage service_body(std::uint64_t tag, const msgpack::object& root, const DecodeLimits& limits)
{
    switch (tag)
    {
    case tag_welcome:
    {
        Fields f(root, "Welcome", limits);
        f.expect(2);
        return Welcome{std::uint32_t(f.unsigned_int(0, "protocol", 0xffffffffu)),
                       std::uint32_t(f.unsigned_int(1, "max_message_bytes", 0xffffffffu))};
    }
    case tag_room_list:
    {
        Fields f(root, "RoomList", limits);
        f.expect(1);
        const msgpack::object& list = f.array(0, "rooms", limits.max_rooms);
        RoomList m;
        // The list length was checked against max_rooms in the line that fetched it, so this
        // reserve is bounded.
        m.rooms.reserve(list.via.array.size);
        for (std::uint32_t i = 0; i < list.via.array.size; ++i)
        {
            const msgpack::object& entry = list.via.array.ptr[i];
            // Puts the index into the error path: a bad capacity in the third room is reported as
            // RoomList.rooms[2].capacity.
            std::string name = "rooms[" + std::to_string(i) + "]";
            // Refuses a value that is not an array and one with more than three elements; the test
            // after it refuses shorter ones. Only then are e[0] to e[2] valid to read.
            f.array_of(entry, name, 3);
            if (entry.via.array.size != 3)
                f.fail(name, "expected name, capacity and member count");
            const msgpack::object* e = entry.via.array.ptr;
            // Room entries are nested, so the indexed readers of Fields do not reach them and the
            // one-byte range is tested by hand.
            if (e[1].type != msgpack::type::POSITIVE_INTEGER || e[1].via.u64 > 255)
                f.fail(name + ".capacity", "expected 0 to 255");
            m.rooms.push_back(RoomInfo{f.string_of(e[0], name + ".name"), std::uint8_t(e[1].via.u64),
                                       f.int32_of(e[2], name + ".member_count")});
        }
        return m;
    }
    case tag_room_joined:
    {
        Fields f(root, "RoomJoined", limits);
        f.expect(6);
        // The initialisers follow the packing order: room, capacity, self, master, members, token.
        return RoomJoined{f.string(0, "room"),          std::uint8_t(f.unsigned_int(1, "capacity", 255)),
                          f.int32(2, "self"),           f.int32(3, "master"),
                          f.int_list(4, "members", limits.max_members), token_field(f, 5)};
    }
    case tag_join_refused:
    {
        Fields f(root, "JoinRefused", limits);
        f.expect(3);
        return JoinRefused{f.string(0, "room"), cause_field(f, 1), f.string(2, "text")};
    }
    case tag_member_entered:
    {
        Fields f(root, "MemberEntered", limits);
        f.expect(1);
        return MemberEntered{f.int32(0, "member")};
    }
    case tag_member_left:
    {
        Fields f(root, "MemberLeft", limits);
        f.expect(1);
        return MemberLeft{f.int32(0, "member")};
    }
    case tag_master_changed:
    {
        Fields f(root, "MasterChanged", limits);
        f.expect(1);
        return MasterChanged{f.int32(0, "master")};
    }
    case tag_room_left: Fields(root, "RoomLeft", limits).expect(0); return RoomLeft{};
    case tag_event:
    {
        Fields f(root, "Event", limits);
        f.expect(3);
        return Event{f.int32(0, "sender"), std::uint8_t(f.unsigned_int(1, "code", 255)), f.bytes(2, "content")};
    }
    case tag_stream:
    {
        Fields f(root, "Stream", limits);
        f.expect(3);
        return Stream{f.int32(0, "sender"), f.int32(1, "view_id"), f.bytes(2, "data")};
    }
    case tag_closing:
    {
        Fields f(root, "Closing", limits);
        f.expect(2);
        return Closing{cause_field(f, 0), f.string(1, "text")};
    }
    case tag_resumed:
    {
        Fields f(root, "Resumed", limits);
        f.expect(4);
        return Resumed{f.string(0, "room"), f.int32(1, "self"), f.int32(2, "master"), 
                       std::uint32_t(f.unsigned_int(3, "events_taken", 0xffffffffu))};
    }
    case tag_resume_refused:
    {
        Fields f(root, "ResumeRefused", limits);
        f.expect(2);
        return ResumeRefused{cause_field(f, 0), f.string(1, "text")};
    }
    case tag_redirect:
    {
        Fields f(root, "Redirect", limits);
        f.expect(2);
        return Redirect{f.string(0, "room"), f.string(1, "address")};
    }
    // Client tags fall through to here: tag 6 means RaiseEvent to the service but is unknown in
    // this direction.
    default: throw detail::FieldError{"", "unknown service message tag " + std::to_string(tag)};
    }
}

} // namespace

std::string_view describe(Cause cause)
{
    switch (cause)
    {
    case Cause::none: return "no cause";
    case Cause::left: return "left";
    case Cause::timeout: return "timed out";
    case Cause::wrong_protocol: return "wrong protocol version";
    case Cause::bad_game_version: return "bad game version";
    case Cause::greeting_expected: return "greeting expected first";
    case Cause::malformed: return "malformed message";
    case Cause::too_large: return "message too large";
    case Cause::out_of_order: return "message not allowed now";
    case Cause::rate_limited: return "too many messages";
    case Cause::server_full: return "server full";
    case Cause::room_full: return "room full";
    case Cause::bad_room_name: return "bad room name";
    case Cause::shutting_down: return "service shutting down";
    case Cause::greeting_late: return "no greeting in time";
    case Cause::slow_reader: return "not reading fast enough";
    case Cause::replaced: return "replaced by a new connection";
    case Cause::cannot_resume: return "no place kept to resume";
    case Cause::address_full: return "too many connections from your address";
    }
    // Reached for numbers without an enumerator, which cause_field can produce because it lets
    // through 0 to 255.
    return "unknown cause";
}

// Clears the buffer but keeps its memory, so a caller can reuse one buffer for many messages. p
// writes through writer into out, so the message ends up there without a further copy.
void encode_into(const ClientMessage& message, Bytes& out)
{
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    std::visit(ClientPacker{p, out}, message);
}

// The same for service messages; the visitor picks the overload by the alternative the variant
// holds.
void encode_into(const ServiceMessage& message, Bytes& out)
{
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    std::visit(ServicePacker{p, out}, message);
}

// Makes a new buffer on each call; encode_into avoids that when a buffer can be kept.
Bytes encode(const ClientMessage& message)
{
    Bytes out;
    encode_into(message, out);
    return out;
}

Bytes encode(const ServiceMessage& message)
{
    Bytes out;
    encode_into(message, out);
    return out;
}

// Writes tag, sender, code and content straight from a span, so no Event has to be built first.
// content must not point into out, which is cleared before content is read. service_body and
// read_relayed both depend on this layout.
void encode_event(MemberNumber sender, std::uint8_t code, std::span<const std::uint8_t> content, Bytes& out)
{
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    p.pack_array(4);
    p.pack_uint8(tag_event);
    p.pack_int32(sender);
    p.pack_uint8(code);
    pack_bytes(p, content);
}

// Has four elements like an Event, with view_id in place of code. read_relayed uses that equal
// count. data must not point into out.
void encode_stream(MemberNumber sender, std::int32_t view_id, std::span<const std::uint8_t> data, Bytes& out)
{
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    p.pack_array(4);
    p.pack_uint8(tag_stream);
    p.pack_int32(sender);
    p.pack_int32(view_id);
    pack_bytes(p, data);
}

// Does not check targets against receivers. Both readers refuse a message that has targets without
// Receivers::list, so the caller has to keep that rule.
void encode_raise_event(std::uint8_t code, Receivers receivers, std::span<const MemberNumber> targets, bool reliable,
                        std::span<const std::uint8_t> content, Bytes& out)
{
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    // The tag and five fields; targets is a nested array and counts as one, even when it is empty.
    p.pack_array(6);
    p.pack_uint8(tag_raise_event);
    p.pack_uint8(code);
    p.pack_uint8(std::uint8_t(receivers));
    pack_numbers(p, targets);
    if (reliable)
        p.pack_true();
    else
        p.pack_false();
    pack_bytes(p, content);
}

// Three elements: tag, view_id and data. As in the other encoders, data must not point into out,
// because out is cleared first.
void encode_send_stream(std::int32_t view_id, std::span<const std::uint8_t> data, Bytes& out)
{
    out.clear();
    ByteWriter writer{out};
    Packer p(writer);
    p.pack_array(3);
    p.pack_uint8(tag_send_stream);
    p.pack_int32(view_id);
    pack_bytes(p, data);
}

namespace
{
// Reads an integer as 64 bits and accepts it only within -2147483648 to 2147483647. v is left
// alone on failure.
bool read_int32(base::MsgpackReader& in, std::int32_t& v)
{
    std::int64_t i = 0;
    bool negative = false;
    if (!in.integer(i, negative) || i > 0x7fffffff || i < -0x7fffffffll - 1)
        return false;
    v = std::int32_t(i);
    return true;
}
} // namespace

// Reads an Event or a Stream without going through the msgpack object tree. Any other message
// gives false, even a well-formed one. After false, out may be partly filled and must not be used.
bool read_relayed(std::span<const std::uint8_t> bytes, RelayedView& out, const DecodeLimits& limits)
{
    if (bytes.empty() || bytes.size() > limits.max_message_bytes)
        return false;
    base::MsgpackReader in(bytes);
    std::uint32_t n = 0;
    std::int64_t tag = 0, code = 0;
    bool negative = false;
    // Both accepted messages have four elements with the sender second, so count and sender can be
    // read before the tag is looked at.
    if (!in.array(n) || n != 4 || !in.integer(tag, negative) || negative || !read_int32(in, out.sender))
        return false;
    if (tag == tag_event)
    {
        if (!in.integer(code, negative) || negative || code > 255)
            return false;
        // stream tells which of code and view_id was read; the other one keeps the value it had
        // before the call.
        out.stream = false;
        out.code = std::uint8_t(code);
    }
    else if (tag == tag_stream)
    {
        if (!read_int32(in, out.view_id))
            return false;
        out.stream = true;
    }
    else
        return false;
    // Trailing bytes are refused, as in decode_message.
    return in.bin(out.payload) && in.at_end();
}

// The same for the client messages RaiseEvent and SendStream. targets belongs to the caller, so
// its memory can be reused between calls; a SendStream leaves it untouched. After false, out and
// targets may be partly written.
bool read_raised(std::span<const std::uint8_t> bytes, RaisedView& out, std::vector<MemberNumber>& targets,
                 const DecodeLimits& limits)
{
    if (bytes.empty() || bytes.size() > limits.max_message_bytes)
        return false;
    base::MsgpackReader in(bytes);
    std::uint32_t n = 0;
    std::int64_t tag = 0;
    bool negative = false;
    if (!in.array(n) || !in.integer(tag, negative) || negative)
        return false;
    if (tag == tag_send_stream)
    {
        out.stream = true;
        // The count is compared only now, because the two accepted messages differ in length: 3
        // elements here, 6 for RaiseEvent.
        return n == 3 && read_int32(in, out.view_id) && in.bin(out.payload) && in.at_end();
    }
    if (tag != tag_raise_event || n != 6)
        return false;
    std::int64_t code = 0, receivers = 0;
    std::uint32_t count = 0;
    // A target takes at least one byte, so a count above what remains in the input cannot be met.
    // Such a header is refused before the loop starts.
    if (!in.integer(code, negative) || negative || code > 255 || !in.integer(receivers, negative) || negative ||
        receivers > std::int64_t(Receivers::list) || !in.array(count) || count > limits.max_members ||
        count > in.remaining())
        return false;
    targets.clear();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::int32_t t = 0;
        if (!read_int32(in, t))
            return false;
        targets.push_back(t);
    }
    out.stream = false;
    out.code = std::uint8_t(code);
    out.receivers = Receivers(receivers);
    // The same rule as in client_body, so both ways of reading a RaiseEvent agree on it.
    if (out.receivers != Receivers::list && !targets.empty())
        return false;
    // The order of the operands is the order on the wire: the flag, then the content, then the end
    // of the input.
    return in.boolean(out.reliable) && in.bin(out.payload) && in.at_end();
}

// Ties decode_message to client_body. The lambda holds limits by reference, which is enough
// because it runs before this function returns.
base::Result<ClientMessage> decode_client_message(std::span<const std::uint8_t> bytes, const DecodeLimits& limits)
{
    return decode_message<ClientMessage>(
        bytes, limits, [&](std::uint64_t tag, const msgpack::object& root) { return client_body(tag, root, limits); });
}

// The same with service_body, so a client message passed here fails with an unknown tag.
base::Result<ServiceMessage> decode_service_message(std::span<const std::uint8_t> bytes,
                                                        const DecodeLimits& limits)
{
    return decode_message<ServiceMessage>(
        bytes, limits, [&](std::uint64_t tag, const msgpack::object& root) { return service_body(tag, root, limits); });
}

// Indexed by the variant's position, so the names must stand in the same order as the alternatives
// of ClientMessage. A new alternative needs its name at the same place, or the lookup gives a
// wrong name or reads past the end.
std::string_view message_name(const ClientMessage& message)
{
    static constexpr std::string_view names[] = {"Hello",     "JoinLobby",  "LeaveLobby", "JoinOrCreateRoom",
                                                 "LeaveRoom", "RaiseEvent", "SendStream", "Resume"};
    return names[message.index()];
}

// The order of the alternatives in ServiceMessage rules this table in the same way.
std::string_view message_name(const ServiceMessage& message)
{
    static constexpr std::string_view names[] = {"Welcome",    "RoomList",      "RoomJoined", "JoinRefused",
                                                 "MemberEntered", "MemberLeft", "MasterChanged", "RoomLeft",
                                                 "Event",      "Stream",        "Closing",    "Resumed",
                                                 "ResumeRefused", "Redirect"};
    return names[message.index()];
}

} // namespace service
