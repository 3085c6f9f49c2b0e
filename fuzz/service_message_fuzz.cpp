// Fuzzes both message decoders and the room service core fed with outside bytes from one room member.
#include "base/log.h"
#include "service/protocol.h"
#include "service/room_service.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace
{

using namespace service;

// Every byte the core sends must decode, and nothing may carry a sender number other than the real one.
class CheckingTransport final : public Transport
{
public:
    MemberNumber expected_sender = 0;

    void send(PeerId, std::uint8_t, bool, std::span<const std::uint8_t> bytes) override
    {
        auto m = decode_service_message(bytes, DecodeLimits{.max_message_bytes = 1 << 20});
        if (!m)
            std::abort();
        if (auto* e = std::get_if<Event>(&m.value()); e && e->sender != expected_sender)
            std::abort();
        if (auto* s = std::get_if<Stream>(&m.value()); s && s->sender != expected_sender)
            std::abort();
    }
    void close(PeerId, Cause) override {}
};

template <typename Message, typename Decode> void check_round_trip(std::span<const std::uint8_t> bytes, Decode decode)
{
    auto first = decode(bytes);
    if (!first)
        return;
    Bytes again = encode(Message(first.value()));
    auto second = decode(std::span<const std::uint8_t>(again));
    if (!second || !(second.value() == first.value()))
        std::abort();
}

// Answers claims in turn: ours, held elsewhere, unavailable; and now and then says a room was lost to another
// process, so that the join path with a directory takes the same outside bytes.
class TurningDirectory final : public Directory
{
public:
    const std::string& owner() const override { return owner_; }
    void claim(const RoomKey& key) override
    {
        static constexpr ClaimAnswer::Outcome turn[] = {ClaimAnswer::Outcome::ours, ClaimAnswer::Outcome::held,
                                                        ClaimAnswer::Outcome::unavailable};
        news_.claims.push_back({key, turn[claims_++ % 3], "127.0.0.1:7002"});
        if (claims_ % 4 == 0)
            news_.lost.push_back(key);
    }
    void publish(std::vector<ListedRoom> rooms) override { news_.listing = std::move(rooms); }
    void release(const RoomKey&) override {}
    DirectoryNews poll() override
    {
        DirectoryNews out = std::move(news_);
        news_ = {};
        return out;
    }

private:
    std::string owner_ = "fuzz";
    DirectoryNews news_;
    unsigned claims_ = 0;
};

void feed_core(std::span<const std::uint8_t> bytes, bool with_directory)
{
    base::Log log;
    log.set_sink([](base::LogLevel, std::string_view, std::string_view) {});
    CheckingTransport transport;
    ServiceDef def;
    def.max_message_bytes = 512;
    def.max_messages_per_second = 64;
    RoomService core(def, transport, log);
    TurningDirectory directory;
    if (with_directory)
        core.use_directory(directory);
    for (PeerId p = 1; p <= 3; ++p)
    {
        core.connect(p, "fuzz");
        Bytes hello = encode(ClientMessage(Hello{protocol_version, "1"}));
        core.receive(p, control_channel, hello);
        Bytes join = encode(ClientMessage(JoinOrCreateRoom{"r", 0}));
        transport.expected_sender = MemberNumber(p);
        core.receive(p, control_channel, join);
        core.tick(0); // the directory's first answer: the room is ours
    }
    // Records of [length, channel, bytes...] from member 2, who stays member 2 for the whole input.
    transport.expected_sender = 2;
    double now = 0;
    while (bytes.size() >= 2)
    {
        std::size_t length = std::min<std::size_t>(bytes[0], bytes.size() - 2);
        std::uint8_t channel = bytes[1] & 3;
        core.receive(2, channel, bytes.subspan(2, length));
        bytes = bytes.subspan(2 + length);
        now += 0.05;
        core.tick(now);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> bytes(data, size);
    check_round_trip<ClientMessage>(bytes, [](auto b) { return decode_client_message(b); });
    check_round_trip<ServiceMessage>(bytes, [](auto b) { return decode_service_message(b); });
    feed_core(bytes, false);
    feed_core(bytes, true);
    return 0;
}
