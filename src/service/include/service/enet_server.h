// The room service over ENet: a UDP host running RoomService, and the same on a thread inside a game process.
#pragma once

#include "base/log.h"
#include "base/result.h"
#include "service/room_service.h"
#include "service/socket_buffers.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace service
{

/// Where the service listens and how hard it protects itself.
struct EnetServerDef
{
    std::string bind = "127.0.0.1"; ///< Address to bind; "0.0.0.0" or "*" for every interface.
    std::uint16_t port = 7777;      ///< 0 picks a free port (see EnetServer::port()).
    ServiceDef service;
    std::uint32_t peer_timeout_ms = 8000;  ///< A peer that acknowledges nothing this long is dropped.
    std::size_t peers_per_address = 64;    ///< Connections from one IP address.
    std::size_t max_waiting_bytes = 1 << 20; ///< Per peer, data received but not yet assembled or handed over.
    /// Handshakes (connect received, not yet acknowledged) held at once; a newer one pushes the oldest out.
    std::size_t max_half_open = 256;
    std::uint32_t handshake_timeout_ms = 3000; ///< An unfinished handshake gives its slot back after this.
    std::uint32_t connects_per_address = 10;   ///< Connect attempts per IP address per second; more are dropped.
    /// Kernel receive and send buffer of the socket. ENet leaves 256 KiB, which a few hundred members joining at
    /// once overflow while the loop is busy; what does not fit is dropped by the kernel unseen. 0 keeps ENet's.
    std::size_t socket_buffer_bytes = 4 << 20;
};

/// One ENet host and the RoomService it feeds. Single-threaded: create, poll and destroy it on one thread.
class EnetServer
{
public:
    /// Binds the host; fails (with the address in the error) when the port is taken or the address is bad.
    /// `log` must outlive the server.
    [[nodiscard]] static base::Result<std::unique_ptr<EnetServer>> create(const EnetServerDef& def,
                                                                              base::Log& log);
    /// Closes every connection with shutting_down and gives them a moment to hear it.
    ~EnetServer();
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    /// The bound port (the chosen one when the def asked for 0).
    [[nodiscard]] std::uint16_t port() const;
    /// Waits up to `timeout_ms` for traffic, handles everything that arrived, ticks the service and sends.
    void poll(int timeout_ms);
    /// Polls until `stop` is true; returns within about 20 ms of it being set.
    void run(const std::atomic<bool>& stop);
    /// See RoomService::use_directory: before the first poll.
    void use_directory(Directory& directory);
    [[nodiscard]] const RoomService& service() const;
    /// Bytes ENet holds for all connections together: queued, or sent and not yet acknowledged. Walks every
    /// connection's queues, so it is for a periodic figure, not for every message.
    [[nodiscard]] std::size_t queued_bytes() const;
    /// What the kernel granted for the socket's buffers (may be less than asked: see socket_buffer_bytes).
    [[nodiscard]] SocketBuffers socket_buffers() const;

private:
    struct Impl;
    explicit EnetServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

/// An EnetServer on its own thread, for a game that found no service to talk to. The only thread of the
/// project besides the main one; the service inside it is still single-threaded.
class EmbeddedServer
{
public:
    /// Binds on the calling thread (so a taken port is reported here), then serves on a new thread. Log lines
    /// go to `sink` from that thread (default: stderr).
    [[nodiscard]] static base::Result<std::unique_ptr<EmbeddedServer>> start(const EnetServerDef& def,
                                                                                 base::Log::Sink sink = {});
    /// Stops the thread and closes every connection.
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    struct Impl;
    explicit EmbeddedServer(std::unique_ptr<Impl> impl, std::uint16_t port);
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_;
};

} // namespace service
