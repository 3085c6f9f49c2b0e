// The room service's protocol behind the NetLink interface: the greeting, lobby, rooms, events and streams, and
// every way a connection ends turned into one disconnected message.
#include "protocol_link.h"

#include "kept_events.h"

#include "platform/value_codec.h"

#include "service/protocol.h"
#include "service/room_service.h"

#include <deque>
#include <optional>
#include <variant>

namespace platform::detail
{

namespace
{

constexpr const char* source = "net";
// A join goes on to another service process at most this often, so two processes that disagree cannot bounce a
// player between them.
constexpr int max_redirects = 2;
// The reliable events raised in a room are kept, up to this much, to send again after a resume: those the old
// connection had not delivered when it died. A minute of a match's events at its busiest.
constexpr std::size_t kept_event_bytes = 256 * 1024;
// The shortest RaiseEvent: the array, tag, code, receivers, an empty target list, the flag, and a bin of one byte.
constexpr std::size_t min_event_bytes = 9;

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
        address_.reset();
        auto wire = factory_({});
        if (!wire.ok())
        {
            finished_.push_back(disconnected(DisconnectCause::connect_failed, wire.error().text()));
            return;
        }
        wire_ = std::move(wire.value());
        game_version_ = game_version;
        welcomed_ = false;
        place_.reset();
        joining_ = false;
        listening_ = false;
        retried_ = false;
        reconnecting_ = resuming_ = false;
        redirecting_ = false;
        redirect_to_.reset();
        lost_text_.clear();
        max_message_bytes_ = service::ServiceDef{}.max_message_bytes;
        start_wire();
    }

    void disconnect() override
    {
        if (!wire_)
            return;
        wire_->disconnect();
        wire_.reset();
        waiting_.clear();
        place_.reset();
        forget_raised();
        finished_.push_back(disconnected(DisconnectCause::client_asked, ""));
    }

    void join_lobby() override
    {
        listening_ = true;
        send_control(service::JoinLobby{});
    }

    void join_or_create(const std::string& room, std::uint8_t capacity) override
    {
        listening_ = false;
        joining_ = true;
        join_ = service::JoinOrCreateRoom{room, capacity};
        redirects_ = 0;
        send_control(*join_);
    }

    void leave_room() override
    {
        place_.reset();
        forget_raised();
        joining_ = false;
        send_control(service::LeaveRoom{});
    }

    void raise_event(std::uint8_t code, const Value& content, const EventOptions& options) override
    {
        encode_value_into(content, payload_);
        std::span<const int> targets;
        if (options.receivers == Receivers::list)
            targets = options.targets;
        static_assert(std::is_same_v<service::MemberNumber, int>);
        service::encode_raise_event(code, to_wire(options.receivers), targets, options.reliable, payload_, message_);
        const service::Bytes& bytes = message_;
        // The service closes a connection that sends more than its limit; better to lose one event.
        if (bytes.size() > max_message_bytes_)
        {
            log_.error(source, format("event %d is %zu bytes, over the service's limit of %zu; not sent", int(code),
                                      bytes.size(), max_message_bytes_));
            return;
        }
        if (options.reliable && place_)
        {
            keep_raised(bytes);
            // Sent after the Resumed, with those the service says it did not get.
            if (resuming_)
                return;
        }
        send(service::control_channel, options.reliable, bytes);
    }

    void send_stream(int view_id, std::span<const Value> values) override
    {
        // Streams are only worth anything live: none are kept for a connection that is not up, nor sent before
        // a resumed place is back (the service would take one outside a room for a protocol error).
        if (!wire_ || !welcomed_ || resuming_)
            return;
        encode_values_into(values, payload_);
        service::encode_send_stream(view_id, payload_, message_);
        const service::Bytes& bytes = message_;
        if (bytes.size() > max_message_bytes_)
        {
            log_.error(source, format("stream of view %d is %zu bytes, over the service's limit; not sent", view_id,
                                      bytes.size()));
            return;
        }
        wire_->send(service::stream_channel, false, bytes);
    }

    void poll(NetInbox& out) override
    {
        for (NetIncoming& m : finished_)
            out.push(std::move(m));
        finished_.clear();
        if (!wire_)
            return;
        greet_when_ready();
        for (const service::LinkMessage& m : wire_->poll())
        {
            handle(m, out);
            if (!wire_)
                return;
            // The rest came from a process we are leaving; the polled messages belong to its wire.
            if (redirect_to_)
                break;
        }
        if (redirect_to_)
        {
            follow_redirect(out);
            if (!wire_)
                return;
        }
        greet_when_ready();
        if (wire_->state() == service::LinkState::closed && !reconnect())
        {
            out.push(closed());
            wire_.reset();
            place_.reset();
            reconnecting_ = resuming_ = false;
        }
    }

private:
    struct Waiting
    {
        bool reliable;
        service::Bytes bytes;
    };
    /// The place in a room the service gave, to take back after a lost connection.
    struct Place
    {
        std::string room;
        int member = 0;
        service::ResumeToken token{};
    };

    void start_wire()
    {
        hello_sent_ = false;
        closing_cause_ = service::Cause::none;
        closing_text_.clear();
        greet_when_ready();
    }

    // A connection that went silent (a phone between networks, a lost route) is tried once more before the
    // game hears of it: a place in a room is resumed, a lobby is joined again. Anything the service closed on
    // purpose, or a connection that never got going, is reported as it is.
    bool reconnect()
    {
        bool silent = closing_cause_ == service::Cause::none && wire_->close_cause() == service::Cause::timeout;
        if (retried_ || !welcomed_ || joining_ || !silent)
            return false;
        retried_ = true;
        lost_text_ = wire_->close_text();
        log_.warning(source, "lost the connection to the room service (" + lost_text_ + "); reconnecting once");
        wire_->disconnect();
        wire_.reset();
        auto wire = factory_({.reconnect = true, .address = address_});
        if (!wire.ok())
        {
            lost_text_ += "; reconnecting failed: " + wire.error().text();
            return false;
        }
        wire_ = std::move(wire.value());
        welcomed_ = false;
        reconnecting_ = true;
        resuming_ = place_.has_value();
        // Whatever the game sends meanwhile waits behind the greeting and the resume, in order.
        std::vector<Waiting> later = std::move(waiting_);
        waiting_.clear();
        if (place_)
            waiting_.push_back({true, service::encode(service::ClientMessage(
                                          service::Resume{place_->room, place_->member, place_->token}))});
        else if (listening_)
            waiting_.push_back({true, service::encode(service::ClientMessage(service::JoinLobby{}))});
        for (Waiting& w : later)
            waiting_.push_back(std::move(w));
        start_wire();
        return true;
    }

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

    /// The join's room is held by another service process: the same greeting and join go there, and the game
    /// sees one join. The address was checked to be HOST:PORT when the redirect came.
    void follow_redirect(NetInbox& out)
    {
        ServiceAddress to = std::move(*redirect_to_);
        redirect_to_.reset();
        ++redirects_;
        std::string where = to.host + ":" + std::to_string(to.port);
        log_.info(source, "room \"" + join_->name + "\" is on the room service at " + where + "; joining there");
        wire_->disconnect();
        wire_.reset();
        auto wire = factory_({.address = to});
        if (!wire.ok())
        {
            joining_ = redirecting_ = false;
            place_.reset();
            waiting_.clear();
            out.push(disconnected(DisconnectCause::connect_failed,
                                  "could not reach the room's service at " + where + ": " + wire.error().text()));
            return;
        }
        wire_ = std::move(wire.value());
        address_ = to;
        welcomed_ = false;
        redirecting_ = true;
        retried_ = false;
        waiting_.insert(waiting_.begin(), Waiting{true, service::encode(service::ClientMessage(*join_))});
        start_wire();
    }

    void redirected(const service::Redirect& r, NetInbox& out)
    {
        using K = NetIncoming::Kind;
        if (!joining_ || !join_ || r.room != join_->name)
        {
            log_.warning(source, "the room service redirected a join we did not ask for; ignored");
            return;
        }
        auto fail = [&](const std::string& why) {
            joining_ = redirecting_ = false;
            out.push({.kind = K::join_failed, .failure = JoinFailure::refused, .text = why});
        };
        if (redirects_ >= max_redirects)
            return fail(format("the room service sent the join on more than %d times", max_redirects));
        // Only a plain HOST:PORT is followed: the text comes from the network and is never read any other way.
        auto to = parse_service_address(r.address);
        if (!to.ok())
            return fail("the room service sent the join to an unusable address: " + to.error().text());
        redirect_to_ = std::move(to.value());
    }

    void keep_raised(std::span<const std::uint8_t> bytes)
    {
        raised_.keep(bytes);
        ++raised_count_;
    }

    void forget_raised()
    {
        raised_.clear();
        raised_count_ = 0;
    }

    /// The service took `taken` of our reliable events in this room; the rest went down with the old connection
    /// or waited for the Resumed, and go now, in order. False when they are no longer all kept.
    bool send_again(std::uint32_t taken)
    {
        std::uint32_t missing = raised_count_ - taken; // counts wrap alike on both ends
        if (missing > raised_.size())
            return false;
        for (std::size_t i = raised_.size() - missing; i < raised_.size(); ++i)
            wire_->send(service::control_channel, true, raised_.at(i, message_));
        if (missing > 0)
            log_.info(source, format("sent %u events again that the room service had not received", missing));
        return true;
    }

    /// The one retry did not get the place back: the game hears of the lost connection now.
    void give_up(NetInbox& out, const std::string& why)
    {
        log_.warning(source, "could not get back into the room: " + why);
        wire_->disconnect();
        wire_.reset();
        place_.reset();
        waiting_.clear();
        reconnecting_ = resuming_ = false;
        out.push(disconnected(DisconnectCause::timeout, lost_text_.empty() ? why : lost_text_));
    }

    void send_control(const service::ClientMessage& message)
    {
        send(service::control_channel, true, service::encode(message));
    }

    void send(std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes)
    {
        if (!wire_)
        {
            log_.warning(source, "not connected to the room service; message dropped");
            return;
        }
        if (!hello_sent_)
        {
            waiting_.push_back({reliable, service::Bytes(bytes.begin(), bytes.end())});
            return;
        }
        wire_->send(channel, reliable, bytes);
    }

    void handle(const service::LinkMessage& m, NetInbox& out)
    {
        // Nearly everything in a match is a relayed event or stream: read in place, decoded into kept values.
        service::RelayedView relayed;
        if (service::read_relayed(m.bytes, relayed))
        {
            if (relayed.stream)
                stream_arrived(relayed, out);
            else
                event_arrived(relayed, out);
            return;
        }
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
                    // On another process for a redirected join: the game is connected already.
                    if (redirecting_)
                        return;
                    // Back after a reconnect: the game never saw the connection go, so it hears nothing new.
                    if (reconnecting_ && !resuming_)
                    {
                        reconnecting_ = false;
                        retried_ = false;
                        log_.info(source, "reconnected to the room service");
                        return;
                    }
                    if (!reconnecting_)
                        out.push({.kind = K::connected});
                },
                [&](const service::RoomList& l) {
                    NetIncoming n{.kind = K::room_list};
                    n.rooms.reserve(l.rooms.size());
                    for (const service::RoomInfo& r : l.rooms)
                        n.rooms.push_back({r.name, int(r.member_count), int(r.capacity)});
                    out.push(std::move(n));
                },
                [&](const service::RoomJoined& j) {
                    joining_ = redirecting_ = false;
                    place_ = Place{j.room, j.self, j.token};
                    forget_raised();
                    out.push({.kind = K::joined,
                              .member = j.self,
                              .master = j.master,
                              .members = std::vector<int>(j.members.begin(), j.members.end())});
                },
                [&](const service::JoinRefused& r) {
                    joining_ = redirecting_ = false;
                    out.push({.kind = K::join_failed,
                              .failure = r.cause == service::Cause::room_full ? JoinFailure::room_full
                                                                             : JoinFailure::refused,
                              .text = r.text.empty() ? std::string(service::describe(r.cause)) : r.text});
                },
                [&](const service::MemberEntered& e) {
                    out.push({.kind = K::member_entered, .member = e.member});
                },
                [&](const service::MemberLeft& e) { out.push({.kind = K::member_left, .member = e.member}); },
                [&](const service::MasterChanged& e) {
                    out.push({.kind = K::master_changed, .master = e.master});
                },
                [&](const service::RoomLeft&) {},
                [&](const service::Event& e) {
                    event_arrived({.sender = e.sender, .code = e.code, .payload = e.content}, out);
                },
                [&](const service::Stream& s) {
                    stream_arrived({.stream = true, .sender = s.sender, .view_id = s.view_id, .payload = s.data}, out);
                },
                [&](const service::Closing& c) {
                    closing_cause_ = c.cause;
                    closing_text_ = c.text;
                },
                [&](const service::Resumed& r) {
                    if (!resuming_ || !place_ || r.room != place_->room || r.self != place_->member)
                    {
                        log_.warning(source, "the room service resumed a place we did not ask for; ignored");
                        return;
                    }
                    reconnecting_ = resuming_ = false;
                    retried_ = false;
                    log_.info(source, format("back in room \"%s\" as member %d", r.room.c_str(), int(r.self)));
                    if (!send_again(r.events_taken))
                        give_up(out, format("the room service has %u of our events, and the ones after them are "
                                            "no longer kept",
                                            r.events_taken));
                },
                [&](const service::ResumeRefused& r) {
                    if (resuming_)
                        give_up(out, r.text.empty() ? std::string(service::describe(r.cause)) : r.text);
                },
                [&](const service::Redirect& r) { redirected(r, out); },
            },
            decoded.value());
    }

    // The content is decoded into the message slot's own, whose storage the last event of that code in that slot
    // left.
    void event_arrived(const service::RelayedView& e, NetInbox& out)
    {
        NetIncoming& n = out.add_event(e.code);
        auto decoded = decode_value_into(e.payload, n.content);
        if (!decoded.ok())
        {
            out.drop_last();
            log_.warning(source, format("event %d from member %d does not decode; dropped: %s", int(e.code),
                                        int(e.sender), decoded.error().text().c_str()));
            return;
        }
        n.member = e.sender;
        n.code = e.code;
    }

    // The values are decoded into a list kept here, then traded with the slot's: the storage goes round.
    void stream_arrived(const service::RelayedView& s, NetInbox& out)
    {
        auto decoded = decode_value_into(s.payload, received_);
        if (!decoded.ok() || received_.kind() != ValueKind::object_array)
        {
            log_.warning(source, format("stream of view %d from member %d is not a list of values; dropped",
                                        int(s.view_id), int(s.sender)));
            return;
        }
        NetIncoming& n = out.add_stream();
        n.member = s.sender;
        n.view_id = s.view_id;
        n.stream.swap(received_.reuse_array());
    }

    NetIncoming closed() const
    {
        service::Cause cause = closing_cause_ != service::Cause::none ? closing_cause_ : wire_->close_cause();
        std::string text = !closing_text_.empty() ? closing_text_ : wire_->close_text();
        if (text.empty())
            text = std::string(service::describe(cause));
        if (cause == service::Cause::wrong_protocol || cause == service::Cause::bad_game_version)
            return disconnected(DisconnectCause::wrong_version, text);
        // The retry after a lost connection failed: for the player the connection is lost, not unreachable.
        if (reconnecting_)
            return disconnected(DisconnectCause::timeout, lost_text_ + "; reconnecting failed: " + text);
        // Refusals come before the welcome and are not an unreachable service: the player is told which.
        if (cause == service::Cause::server_full)
            return disconnected(DisconnectCause::service_full, text);
        if (cause == service::Cause::address_full)
            return disconnected(DisconnectCause::address_full, text);
        if (redirecting_ && !welcomed_ && address_)
            return disconnected(DisconnectCause::connect_failed, "could not reach the room's service at " +
                                                                     address_->host + ":" +
                                                                     std::to_string(address_->port) + ": " + text);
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
    service::Bytes payload_;  // the encoded content or stream data being sent
    service::Bytes message_;  // ... and the message around it
    Value received_;          // the stream data being received
    std::optional<Place> place_; // never logged: the token is a secret
    KeptEvents raised_{kept_event_bytes, min_event_bytes}; // the last reliable events raised in the room
    std::uint32_t raised_count_ = 0;    // raised in the room since it was joined, modulo 2^32
    bool joining_ = false;
    bool listening_ = false;
    bool retried_ = false;      // the one reconnect of this loss is used
    bool reconnecting_ = false; // a new wire replaces a lost one; the game has not been told
    bool resuming_ = false;     // ... and its Resume is not answered yet
    std::string lost_text_;
    std::optional<service::JoinOrCreateRoom> join_;  // the last join asked for, to ask again after a redirect
    std::optional<ServiceAddress> address_;          // the process a redirect led to; none: the link's own
    std::optional<ServiceAddress> redirect_to_;      // a redirect to follow once the current poll is done
    int redirects_ = 0;                              // followed for the current join
    bool redirecting_ = false;                       // joining on another process; the game has not been told
};

} // namespace

std::unique_ptr<NetLink> make_protocol_link(WireFactory factory, const Log& log)
{
    return std::make_unique<ProtocolLink>(std::move(factory), log);
}

} // namespace platform::detail
