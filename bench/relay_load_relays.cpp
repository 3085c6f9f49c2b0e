// The relays of the load program, forked: the room service on the loop arena-server runs, and a bare ENet relay.
#include "relay_load_relays.h"

#include "service/enet_server.h"
#include "service/metrics_exporter.h"
#include "service/redis_directory.h"
#include "service/socket_buffers.h"

#include <enet/enet.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace relay_load
{

namespace
{

using namespace service;

void report(int fd, const std::string& line)
{
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

/// SIGTERM is taken synchronously between two polls, as arena-server takes it.
bool asked_to_stop(const sigset_t& stop)
{
    const timespec no_wait{0, 0};
    return sigtimedwait(&stop, nullptr, &no_wait) >= 0;
}

[[noreturn]] void serve_room_service(const RelaySetup& setup, int report_fd, const sigset_t& stop)
{
    base::Log log;
    log.set_level(base::LogLevel::warning);
    EnetServerDef def;
    def.port = 0;
    def.socket_buffer_bytes = setup.socket_buffer;
    // Every member comes from 127.0.0.1 here; a real service sees one address per player.
    def.peers_per_address = setup.members;
    def.connects_per_address = 1000000;
    // The same peer slots as the bare relay: ENet walks all of them on every pass.
    def.service.max_connections = setup.members;
    // The ramp goes past the per-connection message rate a real service allows; capacity is what is measured.
    def.service.max_messages_per_second = 1000000;
    def.service.time_relays = !setup.metrics.empty();
    // Declared first so that it goes last, as in arena-server.
    std::unique_ptr<RedisDirectory> directory;
    auto server = EnetServer::create(def, log);
    if (!server)
    {
        report(report_fd, "error " + server.error().text());
        ::_exit(1);
    }
    if (!setup.directory.empty())
    {
        auto redis = parse_directory_url(setup.directory);
        if (!redis)
        {
            report(report_fd, "error " + redis.error().text());
            ::_exit(1);
        }
        RedisDirectoryDef d;
        d.redis = redis.value();
        d.public_address = "127.0.0.1:" + std::to_string(server.value()->port());
        auto started = RedisDirectory::start(d);
        if (!started)
        {
            report(report_fd, "error " + started.error().text());
            ::_exit(1);
        }
        directory = std::move(started.value());
        server.value()->use_directory(*directory);
    }
    std::unique_ptr<MetricsExporter> metrics;
    if (!setup.metrics.empty())
    {
        auto started = MetricsExporter::start({.address = setup.metrics}, log);
        if (!started)
        {
            report(report_fd, "error " + started.error().text());
            ::_exit(1);
        }
        metrics = std::move(started.value());
    }
    report(report_fd, "port " + std::to_string(server.value()->port()));
    while (!asked_to_stop(stop))
    {
        EnetServer& s = *server.value();
        s.poll(50);
        if (metrics)
        {
            metrics->beat();
            if (metrics->due())
                metrics->publish(s.service(), s.queued_bytes());
        }
    }
    server.value().reset();
    ::_exit(0);
}

/// ENet alone: a member's room comes with its connect, and every packet goes out again as it came, events to
/// the whole room and streams to the others. The least work a relay can do.
struct BareRelay
{
    ENetHost* host = nullptr;
    std::vector<std::vector<ENetPeer*>> rooms;

    void handle(ENetEvent& ev)
    {
        switch (ev.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            std::size_t room = std::min<std::size_t>(ev.data, host->peerCount);
            if (rooms.size() <= room)
                rooms.resize(room + 1);
            rooms[room].push_back(ev.peer);
            ev.peer->data = reinterpret_cast<void*>(room);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            auto& members = rooms[reinterpret_cast<std::uintptr_t>(ev.peer->data)];
            for (ENetPeer* p : members)
                if (ev.channelID == 0 || p != ev.peer)
                    enet_peer_send(p, ev.channelID, ev.packet);
            if (ev.packet->referenceCount == 0)
                enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            auto& members = rooms[reinterpret_cast<std::uintptr_t>(ev.peer->data)];
            members.erase(std::remove(members.begin(), members.end(), ev.peer), members.end());
            break;
        }
        case ENET_EVENT_TYPE_NONE: break;
        }
    }
};

[[noreturn]] void serve_bare(const RelaySetup& setup, int report_fd, const sigset_t& stop)
{
    enet_initialize();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    BareRelay relay;
    relay.host = enet_host_create(&address, setup.members, channel_count, 0, 0);
    if (!relay.host)
    {
        report(report_fd, "error cannot create the bare relay's host");
        ::_exit(1);
    }
    raise_socket_buffers(relay.host->socket, setup.socket_buffer);
    ENetAddress bound{};
    enet_socket_get_address(relay.host->socket, &bound);
    report(report_fd, "port " + std::to_string(bound.port));
    while (!asked_to_stop(stop))
    {
        ENetEvent ev;
        int r = enet_host_service(relay.host, &ev, 50);
        while (r > 0)
        {
            relay.handle(ev);
            r = enet_host_service(relay.host, &ev, 0);
        }
        enet_host_flush(relay.host);
    }
    enet_host_destroy(relay.host);
    ::_exit(0);
}

} // namespace

const char* relay_name(RelayKind kind)
{
    return kind == RelayKind::service ? "service" : "bare";
}

RelayProcess::RelayProcess(const RelaySetup& setup)
{
    int fds[2];
    if (::pipe(fds) != 0)
    {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pid_ = ::fork();
    if (pid_ == 0)
    {
        ::close(fds[0]);
        // Never outlive the load program, whatever becomes of it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        sigprocmask(SIG_BLOCK, &stop, nullptr);
        if (setup.kind == RelayKind::service)
            serve_room_service(setup, fds[1], stop);
        serve_bare(setup, fds[1], stop);
    }
    ::close(fds[1]);
    if (pid_ < 0)
    {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        return;
    }
    if (clock_getcpuclockid(pid_, &cpu_clock_) != 0)
        error_ = "no CPU clock for the relay process";
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1)
        line += c;
    ::close(fds[0]);
    if (line.rfind("port ", 0) == 0)
        port_ = std::uint16_t(std::stoul(line.substr(5)));
    else if (error_.empty())
        error_ = line.empty() ? "the relay process did not start" : line.substr(0, line.size() - 1);
}

RelayProcess::~RelayProcess()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

double RelayProcess::cpu_seconds() const
{
    timespec ts{};
    if (clock_gettime(cpu_clock_, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace relay_load
