// The net client over ENet, starting a room service inside this process when the address is free and asked to.
#include "protocol_link.h"

#include "platform/host/service_link.h"
#include "service/enet_link.h"
#include "service/enet_server.h"

namespace platform
{

namespace
{

class EnetWire final : public detail::Wire
{
public:
    explicit EnetWire(std::unique_ptr<service::EnetLink> link) : link_(std::move(link)) {}

    bool send(std::uint8_t channel, bool reliable, std::span<const std::uint8_t> bytes) override
    {
        return link_->send(channel, reliable, bytes);
    }
    std::span<const service::LinkMessage> poll() override { return link_->poll(0); }
    [[nodiscard]] service::LinkState state() const override { return link_->state(); }
    [[nodiscard]] service::Cause close_cause() const override { return link_->close_cause(); }
    [[nodiscard]] std::string close_text() const override { return link_->close_text(); }
    void disconnect() override { link_->disconnect(); }

private:
    std::unique_ptr<service::EnetLink> link_;
};

/// Lives as long as the link: the service in this process must outlive our own connection to it.
struct Embedded
{
    std::unique_ptr<service::EmbeddedServer> server;
};

} // namespace

std::unique_ptr<NetLink> make_enet_link(const EnetNetLinkDef& def, const Log& log)
{
    auto embedded = std::make_shared<Embedded>();
    auto factory = [def, &log, embedded](const detail::WireTarget& target) -> Result<std::unique_ptr<detail::Wire>> {
        const ServiceAddress& address = target.address ? *target.address : def.address;
        std::string where = address.host + ":" + std::to_string(address.port);
        // Binding first is instant, where waiting for an answer from nobody would take the whole connect
        // timeout; a port that is taken means some service is there to join. A redirect names a service that
        // answered for its rooms: nothing is started for it.
        if (def.embed_when_free && !target.address && !embedded->server)
        {
            // A few games on one machine make no join storm: the socket keeps ENet's buffers, and a desktop's
            // low net.core.rmem_max is no reason for a warning at every PLAY.
            auto started = service::EmbeddedServer::start(
                {.bind = def.address.host, .port = def.address.port, .socket_buffer_bytes = 0});
            if (started.ok())
            {
                embedded->server = std::move(started.value());
                log.info("net", "started a room service in this process on " + where);
            }
            else
                log.info("net", "joining the room service already on " + where);
        }
        auto link = service::EnetLink::connect(
            {.host = address.host,
             .port = address.port,
             .connect_timeout_s = target.reconnect ? def.reconnect_timeout_s : def.connect_timeout_s,
             .peer_timeout_ms = def.peer_timeout_ms,
             .keep_alive_ms = def.keep_alive_ms});
        if (!link.ok())
            return link.error();
        return std::unique_ptr<detail::Wire>(std::make_unique<EnetWire>(std::move(link.value())));
    };
    return detail::make_protocol_link(std::move(factory), log);
}

} // namespace platform
