// The two relays the load program measures, each in a process of its own so that its CPU time is its own:
// the room service as arena-server runs it, and a bare ENet relay with no room logic.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace relay_load
{

enum class RelayKind
{
    service,
    bare,
};

[[nodiscard]] const char* relay_name(RelayKind kind);

struct RelaySetup
{
    RelayKind kind = RelayKind::service;
    std::size_t members = 0;         ///< Connections it must take (its peer slots, as arena-server sizes them).
    std::size_t socket_buffer = 4 << 20; ///< Both relays get the same kernel buffers.
    std::string directory; ///< The service only: "redis://HOST:PORT" to register its rooms there, as in a fleet.
    std::string metrics;   ///< The service only: "ADDRESS:PORT" to serve its metrics there (and time its relays).
};

/// A relay running in a child process on 127.0.0.1; stopped (SIGTERM, then waited for) on destruction.
class RelayProcess
{
public:
    /// Forks the relay; call it while this process has no other thread. Empty `error()` on success.
    explicit RelayProcess(const RelaySetup& setup);
    ~RelayProcess();
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    /// CPU time (user and system) the relay process has used so far, in seconds; read at any moment from here.
    [[nodiscard]] double cpu_seconds() const;

private:
    pid_t pid_ = -1;
    clockid_t cpu_clock_{};
    std::uint16_t port_ = 0;
    std::string error_;
};

} // namespace relay_load
