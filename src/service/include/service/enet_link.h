// A client's ENet connection to a room service: connect with a deadline, send, poll, and why it closed.
#pragma once

#include "base/result.h"
#include "service/link.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace service
{

struct EnetLinkDef
{
    std::string host = "127.0.0.1"; ///< Name or address of the service.
    std::uint16_t port = 7777;
    double connect_timeout_s = 5;         ///< No answer by then: closed with Cause::timeout.
    /// Once connected, nothing at all heard from the service this long (no message, acknowledgement or ping)
    /// closes with Cause::timeout: a service that died is noticed that long after its last datagram. A lossy
    /// path still carries the pings both ends send, so it stays up.
    std::uint32_t peer_timeout_ms = 2500;
    /// A ping goes out after this long without an acknowledgement from the service.
    std::uint32_t keep_alive_ms = 500;
};

/// Owns its own ENet host with one peer. Single-threaded; nothing happens between calls to poll().
class EnetLink
{
public:
    /// Starts connecting; fails only when the host name does not resolve or no socket can be made.
    [[nodiscard]] static base::Result<std::unique_ptr<EnetLink>> connect(const EnetLinkDef& def);
    /// Disconnects at once if still open.
    ~EnetLink();
    EnetLink(const EnetLink&) = delete;
    EnetLink& operator=(const EnetLink&) = delete;

    /// Queues encoded client-message bytes: control_channel is reliable and ordered, stream_channel
    /// unreliable. Returns false (and drops them) unless connected.
    bool send(std::uint8_t channel, std::span<const std::uint8_t> bytes);
    /// Like send(), with the reliability chosen (an unreliable custom event on the control channel).
    bool send(std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes);
    /// Sends what is queued now instead of at the next poll (call it once at the end of a frame).
    void flush();
    /// Sends what is queued, waits up to `timeout_ms` for traffic, and returns every message received since
    /// the last poll, in order; valid until the next poll. Also moves the state on (connected, closed).
    [[nodiscard]] std::span<const LinkMessage> poll(int timeout_ms = 0);
    [[nodiscard]] LinkState state() const;
    /// Why the link closed: the service's cause code, timeout, or left after disconnect(); none while open.
    [[nodiscard]] Cause close_cause() const;
    /// A readable line for the close ("could not reach 127.0.0.1:7777 within 5 s"); empty while open.
    [[nodiscard]] const std::string& close_text() const;
    /// Tells the service and closes; later sends are dropped.
    void disconnect();

private:
    struct Impl;
    explicit EnetLink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace service
