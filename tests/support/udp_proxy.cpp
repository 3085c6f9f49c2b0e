// The bad-network proxy: one poll loop over the listening socket and one socket per client, and a queue of
// datagrams ordered by the time they are due.
#include "support/udp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <stdexcept>
#include <vector>

namespace test
{

namespace
{

using Clock = std::chrono::steady_clock;

// Port 0 lets the system pick a free port, which bound_port() reads back. The socket does not
// block, and run() relies on that: its receive loop ends when recvfrom() finds nothing more.
int loopback_socket(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw std::runtime_error("proxy: cannot make a UDP socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        ::close(fd);
        throw std::runtime_error("proxy: cannot bind a loopback port");
    }
    return fd;
}

std::uint16_t bound_port(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// One copy of a datagram waiting for its time. It owns its bytes, since the receive buffer is used
// again for the next datagram.
struct Pending
{
    Clock::time_point due;
    std::uint64_t order = 0;
    int fd = -1;
    sockaddr_in to{};
    std::vector<std::uint8_t> bytes;
    // With std::greater this puts the earliest due time on top of the queue. Equal times go out in
    // the order they were queued: 3 before 4.
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
};

} // namespace

struct UdpProxy::State
{
    ProxyDef def;
    int listen_fd = -1;
    // Client port (all clients are on 127.0.0.1) to the socket that speaks for it towards the service.
    std::map<std::uint16_t, int> upstream;
    // The reverse of `upstream`, to find the client a service reply belongs to. run() fills both
    // together.
    std::map<int, std::uint16_t> client_of;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> queue;
    std::uint64_t order = 0;
    // Drawn from by the proxy's thread alone. The seed fixes the sequence of draws, but which
    // datagram meets which draw depends on the order of arrival.
    std::mt19937_64 random;
    // Guards the counts, which other threads read. The queue and the maps need no lock, as only
    // the proxy's thread uses them until it is joined.
    mutable std::mutex counts_mutex;
    // Indexed by direction: 0 towards the service, 1 towards the client.
    ProxyCounts counts[2];

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random); }

    void schedule(int direction, int fd, sockaddr_in to, const std::uint8_t* data, std::size_t size)
    {
        const LinkFaults& f = direction == 0 ? def.to_service : def.to_client;
        std::lock_guard lock(counts_mutex);
        ProxyCounts& c = counts[direction];
        // The draw lies in [0, 1), so a loss of 0 drops nothing and a loss of 1 drops everything.
        // A lost datagram is not considered for the other mishaps.
        if (uniform() < f.loss)
        {
            ++c.lost;
            return;
        }
        int copies = uniform() < f.duplicate ? 2 : 1;
        c.duplicated += std::uint64_t(copies - 1);
        for (int i = 0; i < copies; ++i)
        {
            // A delay of 0.05 with a jitter of 0.02 gives a wait from 0.03 to 0.07 s, drawn anew
            // for each copy.
            double wait = f.delay + (uniform() * 2 - 1) * f.jitter;
            if (uniform() < f.reorder)
            {
                // A delay of 0.05 is doubled to about 0.1 s; with no delay the 0.02 still holds
                // the copy back. Counted per copy, so one duplicated datagram can add two.
                wait += std::max(f.delay, 0.02);
                ++c.reordered;
            }
            // A jitter larger than the delay can make the wait negative; such a copy is due at
            // once.
            auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(std::max(wait, 0.0)));
            queue.push(Pending{due, order++, fd, to, std::vector<std::uint8_t>(data, data + size)});
        }
        // Counts datagrams, not copies, at the time they are queued, so passed plus lost is the
        // number received in this direction.
        ++c.passed;
    }
};

UdpProxy::UdpProxy(const ProxyDef& def) : state_(std::make_unique<State>())
{
    state_->def = def;
    state_->random.seed(def.seed);
    state_->listen_fd = loopback_socket(0);
    port_ = bound_port(state_->listen_fd);
    // Started last, because run() reads the definition and the listening socket without a lock.
    thread_ = std::thread([this] { run(); });
}

UdpProxy::~UdpProxy()
{
    stop_ = true;
    // The thread must be gone before its sockets are closed. Datagrams still in the queue are
    // dropped.
    thread_.join();
    ::close(state_->listen_fd);
    for (const auto& [port, fd] : state_->upstream)
        ::close(fd);
}

ProxyCounts UdpProxy::to_service() const
{
    // schedule() holds this lock for a whole datagram, so the copy never shows one half counted.
    std::lock_guard lock(state_->counts_mutex);
    return state_->counts[0];
}

ProxyCounts UdpProxy::to_client() const
{
    std::lock_guard lock(state_->counts_mutex);
    return state_->counts[1];
}

void UdpProxy::run()
{
    State& s = *state_;
    const sockaddr_in service = loopback(s.def.upstream_port);
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_)
    {
        // Send what is due, then wait for input until the next one is (at most 5 ms, to notice the stop).
        auto now = Clock::now();
        while (!s.queue.empty() && s.queue.top().due <= now)
        {
            // The reference points into the queue and ends with pop(), so sending comes first.
            const Pending& p = s.queue.top();
            ::sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
            s.queue.pop();
        }
        int timeout_ms = 5;
        // Whole milliseconds, rounded down: due in 40 ms waits 5, due in 3.7 ms waits 3, and due
        // in 0.4 ms does not wait, so the loop turns until the time has come.
        if (!s.queue.empty())
            timeout_ms = int(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(s.queue.top().due - now).count(), 0, 5));

        // Rebuilt each round, as new clients add sockets. One opened below is first polled in the
        // next round.
        std::vector<pollfd> fds{{s.listen_fd, POLLIN, 0}};
        for (const auto& [port, fd] : s.upstream)
            fds.push_back({fd, POLLIN, 0});
        // A timeout and an error both return to the top, where the stop flag and the due datagrams
        // are looked at again.
        if (::poll(fds.data(), fds.size(), timeout_ms) <= 0)
            continue;
        for (const pollfd& p : fds)
        {
            if (!(p.revents & POLLIN))
                continue;
            for (;;)
            {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(p.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                       &len);
                // Nothing left to read on this socket. A result of 0 is an empty datagram and is
                // passed on like any other.
                if (n < 0)
                    break;
                // The listening socket hears the clients, the others the service. Replies leave
                // through the listening socket, so a client sees them come from the port it sent
                // to.
                if (p.fd == s.listen_fd)
                {
                    // Only loopback clients are served; anything else is not ours to forward.
                    if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
                        continue;
                    std::uint16_t client = ntohs(from.sin_port);
                    auto it = s.upstream.find(client);
                    if (it == s.upstream.end())
                    {
                        // The first datagram from a port opens a socket with a port of its own, to
                        // which the service then addresses its replies for that client.
                        int fd = loopback_socket(0);
                        it = s.upstream.emplace(client, fd).first;
                        s.client_of[fd] = client;
                    }
                    s.schedule(0, it->second, service, buffer.data(), std::size_t(n));
                }
                else
                    s.schedule(1, s.listen_fd, loopback(s.client_of[p.fd]), buffer.data(), std::size_t(n));
            }
        }
    }
}

} // namespace test
