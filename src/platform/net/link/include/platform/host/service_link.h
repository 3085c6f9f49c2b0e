// The net client's transports to our room service: ENet to a real one (or one started in this process), and
// the in-memory network that tests pump frame by frame. Also where the service is: "HOST:PORT" and net.json.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "platform/net_client.h"
#include "base/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace service
{
class LoopbackNetwork;
}

namespace platform
{

/// Where a room service listens.
struct ServiceAddress
{
    std::string host = "127.0.0.1";
    std::uint16_t port = 7777;
    friend bool operator==(const ServiceAddress&, const ServiceAddress&) = default;
};

/// "HOST:PORT" (a name, an IPv4 address, or "[v6]:PORT"), port 1 to 65535. The error says what is wrong.
[[nodiscard]] Result<ServiceAddress> parse_service_address(std::string_view text);

/// Reads the settings file `path` (net.json in the data folder): `{"host": "...", "port": N}`, both optional
/// (defaults 127.0.0.1 and 7777). nullopt when the file does not exist; an Error naming the file and the key
/// when it is not such an object.
[[nodiscard]] Result<std::optional<ServiceAddress>> read_net_settings(const std::string& path);

struct EnetNetLinkDef
{
    ServiceAddress address;
    /// At each connect, first try to start a room service inside this process on the address; when the port
    /// is already held (another game's service, or arena-server) the link just connects to it. The service,
    /// once started, runs until the link is destroyed, so later games on this machine can join it.
    bool embed_when_free = false;
    /// No answer by then: the connect fails (seconds).
    double connect_timeout_s = 5;
    /// Once connected, nothing heard from the service this long means the connection is lost (milliseconds):
    /// a service that died is noticed 2.5 s after its last datagram, and 10 % loss does not look like death.
    std::uint32_t peer_timeout_ms = 2500;
    /// A ping goes out after this long without an acknowledgement from the service (milliseconds).
    std::uint32_t keep_alive_ms = 500;
    /// The one reconnect after a lost connection gives up after this long (seconds).
    double reconnect_timeout_s = 2.5;
};

/// A NetLink over ENet. `log` gets the link's lines (decode errors, the embedded service) and must outlive it.
[[nodiscard]] std::unique_ptr<NetLink> make_enet_link(const EnetNetLinkDef& def, const Log& log);

/// A NetLink whose every connect opens a new endpoint of `network` (nothing moves until the network is pumped).
/// `network` and `log` must outlive the link.
[[nodiscard]] std::unique_ptr<NetLink> make_loopback_link(service::LoopbackNetwork& network, const Log& log,
                                                          std::string address = "loopback");

} // namespace platform
