// Free ports on 127.0.0.1 for tests that start a real service (UDP) or a real HTTP or Redis server (TCP).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test
{

/// A port of the socket type (SOCK_DGRAM, SOCK_STREAM) the system just handed out on loopback; free again once this
/// returns.
inline std::uint16_t free_port(int socket_type)
{
    int fd = ::socket(AF_INET, socket_type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline std::uint16_t free_udp_port() { return free_port(SOCK_DGRAM); }
inline std::uint16_t free_tcp_port() { return free_port(SOCK_STREAM); }

} // namespace test
