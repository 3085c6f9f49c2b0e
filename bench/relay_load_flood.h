// Forged ENet connects from 20 loopback addresses (127.0.1.1 to .20), a burst of 1,280 every 100 ms, for as long
// as it lives: the half-open flood a relay must shrug off while its rooms play on. Loopback only.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace relay_load
{

class ConnectFlood
{
public:
    explicit ConnectFlood(std::uint16_t port);
    ~ConnectFlood();
    ConnectFlood(const ConnectFlood&) = delete;
    ConnectFlood& operator=(const ConnectFlood&) = delete;

    [[nodiscard]] std::uint64_t sent() const { return sent_.load(); }

private:
    void run();

    sockaddr_in to_{};
    std::vector<int> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

} // namespace relay_load
