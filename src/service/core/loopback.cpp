// The in-process transport: queues between endpoints and the service, moved only by pump().
#include "service/loopback.h"

namespace service
{

// Links endpoints to a RoomService inside one process, with queues in place of a network.
// Endpoints append to the inbound queue, LoopbackNetwork::pump hands its entries to the service in
// order, and replies go through Wire into the endpoint's inbox, which poll collects. Link state
// sits in the shared endpoints_ map, so both sides see a close at once. The queues keep a used
// count beside their vectors, so old slots and their byte buffers are reused. Endpoints reach into
// the network even while being destroyed, so the network must outlive them.
class LoopbackNetwork::Wire final : public Transport
{
public:
    explicit Wire(LoopbackNetwork& network) : network_(network) {}

    // Messages to an unknown or closed peer are dropped silently. The unnamed bool has no effect,
    // since the inbox keeps order either way.
    void send(PeerId peer, std::uint8_t channel, bool, std::span<const std::uint8_t> bytes) override
    {
        auto it = network_.endpoints_.find(peer);
        if (it == network_.endpoints_.end() || it->second.state == LinkState::closed)
            return;
        EndpointState& e = it->second;
        if (e.inbox_count == e.inbox.size())
            e.inbox.emplace_back();
        LinkMessage& m = e.inbox[e.inbox_count++];
        m.channel = channel;
        m.bytes.assign(bytes.begin(), bytes.end());
    }

    // Messages already in the inbox stay readable after this. No disconnect is queued, because the
    // service itself is closing the link.
    void close(PeerId peer, Cause cause) override
    {
        auto it = network_.endpoints_.find(peer);
        if (it == network_.endpoints_.end() || it->second.state == LinkState::closed)
            return;
        it->second.state = LinkState::closed;
        it->second.cause = cause;
    }

private:
    LoopbackNetwork& network_;
};

// The service receives a reference to *wire_, so wire_ must be declared before service_ in the
// class: members are initialised in declaration order.
LoopbackNetwork::LoopbackNetwork(const ServiceDef& def, base::Log& log)
    : wire_(std::make_unique<Wire>(*this)), service_(std::make_unique<RoomService>(def, *wire_, log))
{
}

LoopbackNetwork::~LoopbackNetwork() = default;

// Resets each field, because the slot may hold an older entry. The returned reference lasts only
// until the next call, which may move the vector.
LoopbackNetwork::Inbound& LoopbackNetwork::queue(InboundKind kind, PeerId peer, std::uint8_t channel, Cause cause)
{
    if (inbound_count_ == inbound_.size())
        inbound_.push_back(Inbound{kind, peer});
    Inbound& in = inbound_[inbound_count_++];
    in.kind = kind;
    in.peer = peer;
    in.channel = channel;
    in.bytes.clear();
    in.cause = cause;
    in.lost = false;
    return in;
}

// The service learns of the peer at the next pump. Messages sent before that wait behind the
// connect entry and so arrive after it.
std::unique_ptr<LoopbackEndpoint> LoopbackNetwork::connect(std::string address)
{
    PeerId id = next_id_++;
    endpoints_[id].address = std::move(address);
    queue(InboundKind::connect, id);
    return std::unique_ptr<LoopbackEndpoint>(new LoopbackEndpoint(*this, id));
}

// Ends the open links of this address as timeouts and returns how many there were. With
// lose_in_flight, entries still waiting for pump are lost too, even a connect the service has not
// seen.
std::size_t LoopbackNetwork::drop(std::string_view address, bool lose_in_flight)
{
    std::size_t n = 0;
    for (auto& [id, e] : endpoints_)
        if (e.address == address && e.state != LinkState::closed)
        {
            if (lose_in_flight)
                for (std::size_t i = 0; i < inbound_count_; ++i)
                    if (inbound_[i].peer == id)
                        inbound_[i].lost = true;
            e.state = LinkState::closed;
            e.cause = Cause::timeout;
            e.inbox_count = 0;
            // Queued after the marking loop, so the disconnect itself is not lost.
            queue(InboundKind::disconnect, id, 0, Cause::timeout);
            ++n;
        }
    return n;
}

void LoopbackNetwork::pump()
{
    // The clock moves first so that rate windows see the new time, and again after so that what changed in
    // this pump is announced as soon as the room-list interval allows.
    service_->tick(now_);
    // Nothing the service does here queues more inbound work, so one pass drains everything.
    for (std::size_t i = 0; i < inbound_count_; ++i)
    {
        const Inbound& in = inbound_[i];
        if (in.lost)
            continue;
        switch (in.kind)
        {
        case InboundKind::connect:
        {
            auto it = endpoints_.find(in.peer);
            std::string address = it != endpoints_.end() ? it->second.address : "loopback";
            if (it != endpoints_.end() && it->second.state == LinkState::connecting)
                it->second.state = LinkState::connected;
            service_->connect(in.peer, address);
            break;
        }
        case InboundKind::message: service_->receive(in.peer, in.channel, in.bytes); break;
        case InboundKind::disconnect: service_->disconnect(in.peer, in.cause); break;
        }
    }
    inbound_count_ = 0;
    service_->tick(now_);
}

LoopbackEndpoint::~LoopbackEndpoint()
{
    // Must come before the erase, because disconnect finds the link state in the map.
    disconnect();
    network_->endpoints_.erase(id_);
}

void LoopbackEndpoint::send(std::uint8_t channel, std::span<const std::uint8_t> bytes)
{
    if (state() == LinkState::closed)
        return;
    network_->queue(LoopbackNetwork::InboundKind::message, id_, channel).bytes.assign(bytes.begin(), bytes.end());
}

// Swaps buffers with the inbox instead of copying, so two vectors take turns. The returned span is
// valid until the next poll or the end of this endpoint.
std::span<const LinkMessage> LoopbackEndpoint::poll()
{
    polled_count_ = 0;
    auto it = network_->endpoints_.find(id_);
    if (it != network_->endpoints_.end())
    {
        polled_.swap(it->second.inbox);
        polled_count_ = it->second.inbox_count;
        it->second.inbox_count = 0;
    }
    return {polled_.data(), polled_count_};
}

LinkState LoopbackEndpoint::state() const
{
    auto it = network_->endpoints_.find(id_);
    return it == network_->endpoints_.end() ? LinkState::closed : it->second.state;
}

Cause LoopbackEndpoint::close_cause() const
{
    auto it = network_->endpoints_.find(id_);
    return it == network_->endpoints_.end() ? Cause::left : it->second.cause;
}

// Does nothing on a closed link, so a second call queues no second disconnect.
void LoopbackEndpoint::disconnect()
{
    auto it = network_->endpoints_.find(id_);
    if (it == network_->endpoints_.end() || it->second.state == LinkState::closed)
        return;
    it->second.state = LinkState::closed;
    it->second.cause = Cause::left;
    network_->queue(LoopbackNetwork::InboundKind::disconnect, id_);
}

// Acts like a lost connection: unread messages are discarded and the cause is timeout. Messages
// this endpoint sent earlier are still delivered before the disconnect.
void LoopbackEndpoint::drop()
{
    auto it = network_->endpoints_.find(id_);
    if (it == network_->endpoints_.end() || it->second.state == LinkState::closed)
        return;
    it->second.state = LinkState::closed;
    it->second.cause = Cause::timeout;
    it->second.inbox_count = 0;
    network_->queue(LoopbackNetwork::InboundKind::disconnect, id_, 0, Cause::timeout);
}

} // namespace service
