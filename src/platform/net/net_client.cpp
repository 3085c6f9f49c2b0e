// NetClient: state kept from the service's messages, offline loopback, listeners, views and stream sending.
#include "platform/net_client.h"

#include "platform/internal/world_access.h"

#include <algorithm>

namespace platform
{

std::string_view cause_name(DisconnectCause cause)
{
    switch (cause)
    {
    case DisconnectCause::client_asked: return "client asked";
    case DisconnectCause::connect_failed: return "could not connect";
    case DisconnectCause::timeout: return "timed out";
    case DisconnectCause::closed_by_service: return "closed by the service";
    case DisconnectCause::wrong_version: return "wrong version";
    case DisconnectCause::service_full: return "service full";
    case DisconnectCause::address_full: return "too many connections from this address";
    }
    return "?";
}

NetClient::NetClient(World& world) : world_(world)
{
}

NetClient::~NetClient() = default;

void NetClient::set_link(std::unique_ptr<NetLink> link)
{
    link_ = std::move(link);
}

void NetClient::add_listener(const Component& owner, NetListener& listener)
{
    listeners_.push_back({owner.handle(), &listener});
}

NetIncoming& NetInbox::add(NetIncoming::Kind kind)
{
    if (used_ == slots_.size())
        slots_.emplace_back();
    NetIncoming& m = slots_[used_++];
    m.kind = kind;
    m.member = 0;
    m.master = 0;
    m.members.clear();
    m.rooms.clear();
    m.code = 0;
    m.view_id = 0;
    m.cause = DisconnectCause::closed_by_service;
    m.failure = JoinFailure::refused;
    m.text.clear();
    return m;
}

NetIncoming& NetInbox::add_event(std::uint8_t code)
{
    NetIncoming& m = add(NetIncoming::Kind::event);
    m.code = code;
    std::vector<Value>& spare = spare_contents_[code];
    if (!spare.empty())
    {
        m.content = std::move(spare.back());
        spare.pop_back();
    }
    return m;
}

NetIncoming& NetInbox::add_stream()
{
    NetIncoming& m = add(NetIncoming::Kind::stream);
    if (!spare_streams_.empty())
    {
        m.stream = std::move(spare_streams_.back());
        spare_streams_.pop_back();
    }
    return m;
}

void NetInbox::clear()
{
    // Room for a burst of one kind at its first message, rather than growing with each larger burst: a full room's
    // views stream to every member each frame, two writes apiece when frames and sends drift apart.
    constexpr std::size_t burst = 32;
    constexpr std::size_t stream_burst = 64;
    // Only events' contents and streams' values go back, each with messages of their own kind (events under
    // their code); what other messages held is of no shape worth keeping.
    for (std::size_t i = 0; i < used_; ++i)
    {
        NetIncoming& m = slots_[i];
        if (m.kind == NetIncoming::Kind::event)
        {
            std::vector<Value>& spare = spare_contents_[m.code];
            if (spare.capacity() == 0)
                spare.reserve(burst);
            spare.push_back(std::move(m.content));
        }
        else if (m.kind == NetIncoming::Kind::stream)
        {
            if (spare_streams_.capacity() == 0)
                spare_streams_.reserve(stream_burst);
            spare_streams_.push_back(std::move(m.stream));
        }
    }
    used_ = 0;
}

template <typename F> void NetClient::notify(F&& f)
{
    // Listeners added while one is told wait for the next message; one whose owner is gone is skipped, and
    // dropped from the list when no notify is in progress (a nested one would move the others under it).
    if (notifying_ == 0)
        std::erase_if(listeners_, [&](const Listener& l) { return !WorldAccess::handles(world_).get(l.owner); });
    ++notifying_;
    for (std::size_t i = 0, n = listeners_.size(); i < n; ++i)
    {
        Listener l = listeners_[i];
        if (WorldAccess::handles(world_).get(l.owner))
            f(*l.listener);
    }
    --notifying_;
}

void NetClient::connect(const std::string& game_version)
{
    if (offline_)
    {
        local_.push_back({.kind = NetIncoming::Kind::connected});
        state_ = ClientState::connecting;
        return;
    }
    if (state_ != ClientState::disconnected)
        return;
    state_ = ClientState::connecting;
    if (!link_)
    {
        local_.push_back({.kind = NetIncoming::Kind::disconnected,
                          .cause = DisconnectCause::connect_failed,
                          .text = "no room service is configured"});
        return;
    }
    world_.log().info("net", "connecting to the room service (game version " + game_version + ")");
    link_->connect(game_version);
}

void NetClient::disconnect()
{
    if (offline_)
    {
        local_.push_back({.kind = NetIncoming::Kind::disconnected, .cause = DisconnectCause::client_asked});
        return;
    }
    if (state_ == ClientState::disconnected)
        return;
    if (link_)
        link_->disconnect();
    else
        local_.push_back({.kind = NetIncoming::Kind::disconnected, .cause = DisconnectCause::client_asked});
}

void NetClient::set_offline_mode(bool offline)
{
    if (offline == offline_)
        return;
    if (offline && state_ != ClientState::disconnected && link_)
    {
        // The practice level plays alone: leave the service quietly, it is not a lost connection.
        link_->disconnect();
        NetInbox drained;
        link_->poll(drained);
    }
    offline_ = offline;
    state_ = offline ? ClientState::connected : ClientState::disconnected;
    in_lobby_ = false;
    room_.clear();
    local_member_ = 0;
    master_ = 0;
    members_.clear();
    local_.clear();
}

void NetClient::join_lobby()
{
    if (offline_)
        return;
    if (link_ && state_ == ClientState::connected)
    {
        in_lobby_ = true;
        link_->join_lobby();
    }
}

void NetClient::join_or_create_room(const std::string& name, std::uint8_t capacity)
{
    if (offline_)
    {
        room_ = name;
        state_ = ClientState::joining;
        local_.push_back({.kind = NetIncoming::Kind::joined, .member = 1, .master = 1, .members = {1}});
        return;
    }
    // The service closes a connection that joins from inside a room, so the old room is left first.
    if (state_ == ClientState::in_room || state_ == ClientState::joining)
        leave_room();
    if (!link_ || state_ != ClientState::connected)
    {
        room_ = name;
        local_.push_back({.kind = NetIncoming::Kind::join_failed,
                          .failure = JoinFailure::not_connected,
                          .text = "not connected to the room service"});
        return;
    }
    room_ = name;
    state_ = ClientState::joining;
    in_lobby_ = false;
    link_->join_or_create(name, capacity);
}

void NetClient::leave_room()
{
    if (!in_room() && state_ != ClientState::joining)
        return;
    if (!offline_ && link_)
        link_->leave_room();
    state_ = ClientState::connected;
    room_.clear();
    local_member_ = 0;
    master_ = 0;
    members_.clear();
}

void NetClient::raise_event(std::uint8_t code, const Value& content, const EventOptions& options)
{
    if (!in_room())
    {
        world_.log().warning("net", format("event %d raised outside a room; dropped", int(code)));
        return;
    }
    if (offline_)
    {
        bool to_self = options.receivers == Receivers::all ||
                       (options.receivers == Receivers::list &&
                        std::find(options.targets.begin(), options.targets.end(), local_member_) !=
                            options.targets.end());
        if (to_self)
            local_.push_back({.kind = NetIncoming::Kind::event,
                              .member = local_member_,
                              .code = code,
                              .content = content});
        return;
    }
    if (link_)
        link_->raise_event(code, content, options);
}

int NetClient::allocate_view_id()
{
    if (!in_room() || local_member_ <= 0)
        return 0;
    // Identifiers carry their owner (id / 1000); numbers in use are skipped when the counter wraps.
    for (int tries = 0; tries < 999; ++tries)
    {
        int n = next_view_;
        next_view_ = next_view_ % 999 + 1;
        int id = local_member_ * 1000 + n;
        if (!find_view(id))
            return id;
    }
    world_.log().error("net", "no free view identifier");
    return 0;
}

NetworkView* NetClient::find_view(int view_id) const
{
    for (const auto& [id, ref] : views_)
        if (id == view_id)
            if (NetworkView* v = ref.get())
                return v;
    return nullptr;
}

void NetClient::register_view(NetworkView& view)
{
    unregister_view(view);
    if (view.view_id() != 0)
        views_.emplace_back(view.view_id(), Ref<NetworkView>(view));
}

void NetClient::unregister_view(const NetworkView& view)
{
    std::erase_if(views_, [&](const auto& e) { return !e.second || e.second.get() == &view; });
}

void NetClient::deliver()
{
    incoming_.clear();
    if (!offline_ && link_)
        link_->poll(incoming_);
    while (!local_.empty())
    {
        incoming_.push(std::move(local_.front()));
        local_.pop_front();
    }
    // Handlers may raise events; those wait for the next delivery, as on a real service. The two inboxes trade
    // places, so both keep their storage.
    batch_.swap(incoming_);
    incoming_.clear();
    for (NetIncoming& m : batch_.messages())
        handle(m);
    batch_.clear();
    send_streams();
}

void NetClient::handle(NetIncoming& m)
{
    using K = NetIncoming::Kind;
    switch (m.kind)
    {
    case K::connected:
        state_ = ClientState::connected;
        notify([](NetListener& l) { l.on_connected_to_master(); });
        break;
    case K::room_list:
        notify([&](NetListener& l) { l.on_room_list(m.rooms); });
        break;
    case K::joined:
        state_ = ClientState::in_room;
        local_member_ = m.member;
        master_ = m.master;
        members_ = m.members;
        world_.log().info("net", format("joined room \"%s\" as member %d (room master %d)", room_.c_str(), m.member,
                                        m.master));
        notify([](NetListener& l) { l.on_joined_room(); });
        break;
    case K::join_failed:
        if (state_ == ClientState::joining)
            state_ = ClientState::connected;
        world_.log().warning("net", "could not join room \"" + room_ + "\": " + m.text);
        room_.clear();
        join_failure_ = m.failure;
        notify([&](NetListener& l) { l.on_join_room_failed(m.text); });
        break;
    case K::member_entered:
        if (std::find(members_.begin(), members_.end(), m.member) == members_.end())
            members_.push_back(m.member);
        notify([&](NetListener& l) { l.on_member_entered(m.member); });
        break;
    case K::member_left:
        std::erase(members_, m.member);
        notify([&](NetListener& l) { l.on_member_left(m.member); });
        break;
    case K::master_changed:
        master_ = m.master;
        notify([&](NetListener& l) { l.on_master_changed(m.master); });
        break;
    case K::event:
        ++events_delivered_;
        notify([&](NetListener& l) { l.on_event(m.code, m.content, m.member); });
        break;
    case K::stream:
        // Only the member that allocated a view identifier writes its stream; anything else is a peer writing
        // into a character it does not own.
        if (NetworkView* v = find_view(m.view_id); v && !v->is_mine() && v->owner() == m.member)
            if (StreamObserver* o = v->observed())
            {
                // Lent to the reader and taken back, so the message slot keeps its storage.
                reading_.swap_values(m.stream);
                o->read_stream(reading_, m.member);
                reading_.swap_values(m.stream);
            }
        break;
    case K::disconnected:
        // Leaving the practice level ends offline mode, so the next connect reaches the service.
        offline_ = false;
        state_ = ClientState::disconnected;
        in_lobby_ = false;
        room_.clear();
        local_member_ = 0;
        master_ = 0;
        members_.clear();
        world_.log().info("net", "disconnected: " + std::string(cause_name(m.cause)) +
                                     (m.text.empty() ? "" : " (" + m.text + ")"));
        notify([&](NetListener& l) { l.on_disconnected(m.cause, m.text); });
        break;
    }
}

void NetClient::send_streams()
{
    if (offline_ || !link_ || !in_room() || send_rate <= 0)
        return;
    stream_timer_ += world_.time().unscaled_delta();
    if (stream_timer_ < 1.0 / send_rate)
        return;
    stream_timer_ = std::fmod(stream_timer_, 1.0 / send_rate);
    for (const auto& [id, ref] : views_)
    {
        NetworkView* v = ref.get();
        if (!v || !v->is_mine() || !v->is_active_and_enabled())
            continue;
        if (StreamObserver* o = v->observed())
        {
            writing_.clear();
            o->write_stream(writing_);
            link_->send_stream(id, writing_.values());
        }
    }
}

void NetworkView::set_view_id(int id)
{
    world().net().unregister_view(*this);
    view_id_ = id;
    world().net().register_view(*this);
}

int NetworkView::owner() const
{
    return view_id_ / 1000;
}

bool NetworkView::is_mine() const
{
    const NetClient& net = world().net();
    return net.offline_mode() || (net.local_member() != 0 && owner() == net.local_member());
}

StreamObserver* NetworkView::observed() const
{
    if (observer_component_.get())
        return observer_;
    for (const auto& c : object().components())
        if (auto* o = dynamic_cast<StreamObserver*>(c.get()))
        {
            observer_component_ = *c;
            observer_ = o;
            return o;
        }
    return nullptr;
}

void NetworkView::on_destroy()
{
    world().net().unregister_view(*this);
}

} // namespace platform
