// Raising a socket's buffers: a join storm arrives faster than one loop pass, and the kernel drops what does
// not fit while the service is busy.
#include "service/socket_buffers.h"

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace service
{

namespace
{

std::size_t granted(int fd, int option)
{
    int value = 0;
    socklen_t size = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &size) != 0 || value < 0)
        return 0;
    return std::size_t(value) / 2;
}

void raise(int fd, int option, int forced, std::size_t bytes)
{
    int value = int(std::min<std::size_t>(bytes, INT_MAX / 2));
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
    if (granted(fd, option) < std::size_t(value))
        ::setsockopt(fd, SOL_SOCKET, forced, &value, sizeof value); // refused without the capability: fine
}

} // namespace

SocketBuffers raise_socket_buffers(int fd, std::size_t bytes)
{
    raise(fd, SO_RCVBUF, SO_RCVBUFFORCE, bytes);
    raise(fd, SO_SNDBUF, SO_SNDBUFFORCE, bytes);
    return socket_buffers(fd);
}

SocketBuffers socket_buffers(int fd)
{
    return {granted(fd, SO_RCVBUF), granted(fd, SO_SNDBUF)};
}

std::optional<std::uint64_t> kernel_drops(std::uint16_t port)
{
    // "sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ref pointer drops",
    // the local address as HEXIP:HEXPORT.
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, field;
        fields >> slot >> local;
        auto colon = local.find(':');
        if (colon == std::string::npos || std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port)
            continue;
        std::string last;
        while (fields >> field)
            last = field;
        return std::strtoull(last.c_str(), nullptr, 10);
    }
    return std::nullopt;
}

} // namespace service
