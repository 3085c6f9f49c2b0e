// The net client over the in-memory network: the real service core, moved only when the test pumps it.
#include "protocol_link.h"

#include "platform/host/service_link.h"
#include "service/loopback.h"

namespace platform
{

namespace
{

class LoopbackWire final : public detail::Wire
{
public:
    explicit LoopbackWire(std::unique_ptr<service::LoopbackEndpoint> endpoint) : endpoint_(std::move(endpoint)) {}

    bool send(std::uint8_t channel, bool, std::span<const std::uint8_t> bytes) override
    {
        if (endpoint_->state() == service::LinkState::closed)
            return false;
        endpoint_->send(channel, bytes);
        return true;
    }
    std::span<const service::LinkMessage> poll() override { return endpoint_->poll(); }
    [[nodiscard]] service::LinkState state() const override { return endpoint_->state(); }
    [[nodiscard]] service::Cause close_cause() const override { return endpoint_->close_cause(); }
    [[nodiscard]] std::string close_text() const override
    {
        service::Cause c = endpoint_->close_cause();
        return c == service::Cause::none ? std::string() : std::string(service::describe(c));
    }
    void disconnect() override { endpoint_->disconnect(); }

private:
    std::unique_ptr<service::LoopbackEndpoint> endpoint_;
};

} // namespace

std::unique_ptr<NetLink> make_loopback_link(service::LoopbackNetwork& network, const Log& log, std::string address)
{
    // One in-memory network holds one service, so a redirect leads back to it.
    auto factory = [&network, address = std::move(address)](
                       const detail::WireTarget&) -> Result<std::unique_ptr<detail::Wire>> {
        return std::unique_ptr<detail::Wire>(std::make_unique<LoopbackWire>(network.connect(address)));
    };
    return detail::make_protocol_link(std::move(factory), log);
}

} // namespace platform
