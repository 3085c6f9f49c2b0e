// An in-process network around one RoomService: client endpoints whose traffic moves only when pumped.
#pragma once

#include "base/log.h"
#include "service/link.h"
#include "service/room_service.h"

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace service
{

class LoopbackNetwork;

/// One client's end of a loopback connection. Nothing moves until LoopbackNetwork::pump(), so several game
/// worlds in one process can be stepped frame by frame. Destroying it disconnects it.
class LoopbackEndpoint
{
public:
    ~LoopbackEndpoint();
    LoopbackEndpoint(const LoopbackEndpoint&) = delete;
    LoopbackEndpoint& operator=(const LoopbackEndpoint&) = delete;

    /// Queues encoded client-message bytes for the service; dropped once the endpoint is closed.
    void send(std::uint8_t channel, std::span<const std::uint8_t> bytes);
    /// Every message the service sent to this endpoint since the last poll, in order; valid until the next poll.
    [[nodiscard]] std::span<const LinkMessage> poll();
    /// connecting until the first pump, then connected until either side closes.
    [[nodiscard]] LinkState state() const;
    /// Why the endpoint is closed: Cause::left after disconnect(), the service's cause after it closed us,
    /// Cause::none while open.
    [[nodiscard]] Cause close_cause() const;
    /// Closes this end at once; the service sees the disconnect at the next pump.
    void disconnect();
    /// The connection dies without a goodbye (a lost network): this end reads as timed out at once, and the
    /// service sees the peer time out at the next pump.
    void drop();
    /// The id the service knows this endpoint by.
    [[nodiscard]] PeerId id() const { return id_; }

private:
    friend class LoopbackNetwork;
    LoopbackEndpoint(LoopbackNetwork& network, PeerId id) : network_(&network), id_(id) {}

    LoopbackNetwork* network_;
    PeerId id_;
    // Traded with the endpoint's inbox at each poll; the first polled_count_ are the messages.
    std::vector<LinkMessage> polled_;
    std::size_t polled_count_ = 0;
};

/// Owns the service and the queues between it and its endpoints. Must outlive every endpoint it made.
class LoopbackNetwork
{
public:
    /// `log` receives the service's lines and must outlive the network.
    LoopbackNetwork(const ServiceDef& def, base::Log& log);
    ~LoopbackNetwork();
    LoopbackNetwork(const LoopbackNetwork&) = delete;
    LoopbackNetwork& operator=(const LoopbackNetwork&) = delete;

    /// A new client endpoint; the service sees the connection at the next pump.
    [[nodiscard]] std::unique_ptr<LoopbackEndpoint> connect(std::string address = "loopback");
    /// Ticks the service at now(), delivers every queued connect, message and disconnect in the order they
    /// happened, and ticks again; what the service sends lands in the endpoints' inboxes.
    void pump();
    /// The network of every open endpoint with this address dies (see LoopbackEndpoint::drop); returns how many.
    /// With `lose_in_flight`, what they sent that the service has not taken yet dies with it.
    std::size_t drop(std::string_view address, bool lose_in_flight = false);
    /// Moves the service clock forward by `seconds` (takes effect at the next pump).
    void advance(double seconds) { now_ += seconds; }
    [[nodiscard]] double now() const { return now_; }
    [[nodiscard]] RoomService& service() { return *service_; }

private:
    friend class LoopbackEndpoint;

    enum class InboundKind : std::uint8_t
    {
        connect,
        message,
        disconnect,
    };
    struct Inbound
    {
        InboundKind kind;
        PeerId peer;
        std::uint8_t channel = 0;
        Bytes bytes;
        Cause cause = Cause::left;
        bool lost = false; ///< Died in flight with its sender's network.
    };
    struct EndpointState
    {
        std::string address;
        LinkState state = LinkState::connecting;
        Cause cause = Cause::none;
        // The first inbox_count are waiting; the slots after them keep their storage for later messages.
        std::vector<LinkMessage> inbox;
        std::size_t inbox_count = 0;
    };
    class Wire;

    /// Queues one inbound item in the next free slot, reusing that slot's storage.
    Inbound& queue(InboundKind kind, PeerId peer, std::uint8_t channel = 0, Cause cause = Cause::left);

    std::unique_ptr<Wire> wire_;
    std::unique_ptr<RoomService> service_;
    std::unordered_map<PeerId, EndpointState> endpoints_;
    // Slots reused from pump to pump: the first inbound_count_ are queued, in order.
    std::vector<Inbound> inbound_;
    std::size_t inbound_count_ = 0;
    PeerId next_id_ = 1;
    double now_ = 0;
};

} // namespace service
