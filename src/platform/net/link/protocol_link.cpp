// The room service's protocol behind the NetLink interface: the greeting, lobby, rooms, events and streams, and
// every way a connection ends turned into one disconnected message.
#include "protocol_link.h"

#include "platform/value_codec.h"

#include "service/protocol.h"
#include "service/room_service.h"

#include <variant>

namespace platform::detail
{

namespace
{

constexpr const char* source = "net";

template <typename... F> struct Overloaded : F...
{
    using F::operator()...;
};
template <typename... F> Overloaded(F...) -> Overloaded<F...>;

NetIncoming disconnected(DisconnectCause cause, std::string text)
{
    return NetIncoming{.kind = NetIncoming::Kind::disconnected, .cause = cause, .text = std::move(text)};
}

service::Receivers to_wire(Receivers r)
{
    switch (r)
    {
    case Receivers::all: return service::Receivers::all;
    case Receivers::others: return service::Receivers::others;
    case Receivers::list: return service::Receivers::list;
    }
    return service::Receivers::all;
}

class ProtocolLink final : public NetLink
{
public:
    ProtocolLink(WireFactory factory, const Log& log) : factory_(std::move(factory)), log_(log) {}

    ~ProtocolLink() override
    {
        if (wire_)
            wire_->disconnect();
    }

    void connect(const std::string& game_version) override
    {
        if (wire_)
            return;
        auto wire = factory_();
        if (!wire.ok())
        {
            finished_.push_back(disconnected(DisconnectCause::connect_failed, wire.error().text()));
            return;
        }
        wire_ = std::move(wire.value());
        game_version_ = game_version;
        hello_sent_ = false;
        welcomed_ = false;
        max_message_bytes_ = service::ServiceDef{}.max_message_bytes;
        closing_cause_ = service::Cause::none;
        closing_text_.clear();
        waiting_.clear();
        greet_when_ready();
    }

    void disconnect() override
    {
        if (!wire_)
            return;
        wire_->disconnect();
        wire_.reset();
        waiting_.clear();
        finished_.push_back(disconnected(DisconnectCause::client_asked, ""));
    }

    void join_lobby() override { send_control(service::JoinLobby{}); }

    void join_or_create(const std::string& room, std::uint8_t capacity) override
    {
        send_control(service::JoinOrCreateRoom{room, capacity});
    }

    void leave_room() override { send_control(service::LeaveRoom{}); }

    void raise_event(std::uint8_t code, const Value& content, const EventOptions& options) override
    {
        service::RaiseEvent e;
        e.code = code;
        e.receivers = to_wire(options.receivers);
        if (options.receivers == Receivers::list)
            e.targets.assign(options.targets.begin(), options.targets.end());
        e.reliable = options.reliable;
        encode_value_into(content, e.content);
        service::Bytes bytes = service::encode(service::ClientMessage(std::move(e)));
        // The service closes a connection that sends more than its limit; better to lose one event.
        if (bytes.size() > max_message_bytes_)
        {
            log_.error(source, format("event %d is %zu bytes, over the service's limit of %zu; not sent", int(code),
                                      bytes.size(), max_message_bytes_));
            return;
        }
        send(service::control_channel, options.reliable, std::move(bytes));
    }

    void send_stream(int view_id, std::span<const Value> values) override
    {
        // Streams are only worth anything live: none are kept for a connection that is not up.
        if (!wire_ || !welcomed_)
            return;
        service::SendStream s;
        s.view_id = view_id;
        encode_value_into(Value(Value::ObjectArray(values.begin(), values.end())), s.data);
        service::Bytes bytes = service::encode(service::ClientMessage(std::move(s)));
        if (bytes.size() > max_message_bytes_)
        {
            log_.error(source, format("stream of view %d is %zu bytes, over the service's limit; not sent", view_id,
                                      bytes.size()));
            return;
        }
        wire_->send(service::stream_channel, false, bytes);
    }

    void poll(std::vector<NetIncoming>& out) override
    {
        for (NetIncoming& m : finished_)
            out.push_back(std::move(m));
        finished_.clear();
        if (!wire_)
            return;
        greet_when_ready();
        for (const service::LinkMessage& m : wire_->poll())
            handle(m, out);
        greet_when_ready();
        if (wire_->state() == service::LinkState::closed)
        {
            out.push_back(closed());
            wire_.reset();
        }
    }

private:
    struct Waiting
    {
        bool reliable;
        service::Bytes bytes;
    };

    // ENet cannot send before its handshake is done, so the greeting, and anything asked for before it went,
    // waits for the wire.
    void greet_when_ready()
    {
        if (hello_sent_ || !wire_ || wire_->state() == service::LinkState::closed)
            return;
        service::Bytes hello = service::encode(service::ClientMessage(service::Hello{.game_version = game_version_}));
        if (!wire_->send(service::control_channel, true, hello))
            return;
        hello_sent_ = true;
        for (Waiting& w : waiting_)
            wire_->send(service::control_channel, w.reliable, w.bytes);
        waiting_.clear();
    }

    void send_control(const service::ClientMessage& message)
    {
        send(service::control_channel, true, service::encode(message));
    }

    void send(std::uint8_t channel, bool reliable, service::Bytes bytes)
    {
        if (!wire_)
        {
            log_.warning(source, "not connected to the room service; message dropped");
            return;
        }
        if (!hello_sent_)
        {
            waiting_.push_back({reliable, std::move(bytes)});
            return;
        }
        wire_->send(channel, reliable, bytes);
    }

    void handle(const service::LinkMessage& m, std::vector<NetIncoming>& out)
    {
        auto decoded = service::decode_service_message(m.bytes);
        if (!decoded.ok())
        {
            log_.warning(source, "a message from the room service does not decode; dropped: " +
                                     decoded.error().text());
            return;
        }
        using K = NetIncoming::Kind;
        std::visit(
            Overloaded{
                [&](const service::Welcome& w) {
                    welcomed_ = true;
                    if (w.max_message_bytes > 0)
                        max_message_bytes_ = w.max_message_bytes;
                    out.push_back({.kind = K::connected});
                },
                [&](const service::RoomList& l) {
                    NetIncoming n{.kind = K::room_list};
                    n.rooms.reserve(l.rooms.size());
                    for (const service::RoomInfo& r : l.rooms)
                        n.rooms.push_back({r.name, int(r.member_count), int(r.capacity)});
                    out.push_back(std::move(n));
                },
                [&](const service::RoomJoined& j) {
                    out.push_back({.kind = K::joined,
                                   .member = j.self,
                                   .master = j.master,
                                   .members = std::vector<int>(j.members.begin(), j.members.end())});
                },
                [&](const service::JoinRefused& r) {
                    out.push_back({.kind = K::join_failed,
                                   .text = r.text.empty() ? std::string(service::describe(r.cause)) : r.text});
                },
                [&](const service::MemberEntered& e) {
                    out.push_back({.kind = K::member_entered, .member = e.member});
                },
                [&](const service::MemberLeft& e) { out.push_back({.kind = K::member_left, .member = e.member}); },
                [&](const service::MasterChanged& e) {
                    out.push_back({.kind = K::master_changed, .master = e.master});
                },
                [&](const service::RoomLeft&) {},
                [&](const service::Event& e) {
                    auto content = decode_value(e.content);
                    if (!content.ok())
                    {
                        log_.warning(source, format("event %d from member %d does not decode; dropped: %s",
                                                    int(e.code), int(e.sender), content.error().text().c_str()));
                        return;
                    }
                    out.push_back(
                        {.kind = K::event, .member = e.sender, .code = e.code, .content = std::move(content.value())});
                },
                [&](const service::Stream& s) {
                    auto data = decode_value(s.data);
                    const Value::ObjectArray* values = data.ok() ? data.value().as_array() : nullptr;
                    if (!values)
                    {
                        log_.warning(source, format("stream of view %d from member %d is not a list of values; "
                                                    "dropped",
                                                    int(s.view_id), int(s.sender)));
                        return;
                    }
                    out.push_back({.kind = K::stream, .member = s.sender, .view_id = s.view_id, .stream = *values});
                },
                [&](const service::Closing& c) {
                    closing_cause_ = c.cause;
                    closing_text_ = c.text;
                },
            },
            decoded.value());
    }

    NetIncoming closed() const
    {
        service::Cause cause = closing_cause_ != service::Cause::none ? closing_cause_ : wire_->close_cause();
        std::string text = !closing_text_.empty() ? closing_text_ : wire_->close_text();
        if (text.empty())
            text = std::string(service::describe(cause));
        if (!welcomed_)
            return disconnected(DisconnectCause::connect_failed, text);
        if (cause == service::Cause::timeout)
            return disconnected(DisconnectCause::timeout, text);
        return disconnected(DisconnectCause::closed_by_service, text);
    }

    // Declared before the wire so that the wire goes first: the factory may own the service it talks to.
    WireFactory factory_;
    const Log& log_;
    std::unique_ptr<Wire> wire_;
    std::string game_version_;
    bool hello_sent_ = false;
    bool welcomed_ = false;
    std::size_t max_message_bytes_ = service::ServiceDef{}.max_message_bytes;
    service::Cause closing_cause_ = service::Cause::none;
    std::string closing_text_;
    std::vector<Waiting> waiting_;
    std::vector<NetIncoming> finished_;
};

} // namespace

std::unique_ptr<NetLink> make_protocol_link(WireFactory factory, const Log& log)
{
    return std::make_unique<ProtocolLink>(std::move(factory), log);
}

} // namespace platform::detail
