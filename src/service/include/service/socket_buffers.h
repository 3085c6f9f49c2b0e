// The kernel's buffers of a UDP socket: asked for, and what was granted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace service
{

/// Buffer sizes in bytes as the kernel reports them back (Linux counts its own overhead in, so it reports
/// twice what it was asked; these are halved to compare with the request).
struct SocketBuffers
{
    std::size_t receive = 0;
    std::size_t send = 0;
};

/// Asks for `bytes` of receive and send buffer on `fd`. Unprivileged requests are capped by net.core.rmem_max
/// and wmem_max; a process allowed to (CAP_NET_ADMIN) is then given the size past the cap. Returns what the
/// socket holds afterwards, whatever happened.
SocketBuffers raise_socket_buffers(int fd, std::size_t bytes);
/// What `fd` holds now.
SocketBuffers socket_buffers(int fd);

/// Datagrams the kernel dropped for the IPv4 UDP socket bound to `port` on this machine since it was opened
/// (its full receive buffer, mostly), from /proc/net/udp; none when no such socket is listed.
std::optional<std::uint64_t> kernel_drops(std::uint16_t port);

} // namespace service
