// The table of arena-server's options and the parser and usage text built from it.
#include "server_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace service
{

namespace
{

// Text options checked once every option is read (they depend on each other).
struct TextOptions
{
    std::string directory;
    std::string public_address;
    std::optional<std::uint64_t> heartbeat_ms;
    std::optional<std::uint64_t> expiry_ms;
};

struct Option
{
    const char* name;
    const char* value; // nullptr: a flag without a value
    const char* help;
    std::uint64_t min;
    std::uint64_t max;
    // Sets the option from a number (or the text, for --bind); returns the current value for the usage text.
    void (*set)(ServerOptions&, TextOptions&, std::uint64_t number, std::string_view text);
    std::string (*get)(const ServerOptions&);
};

std::string num(std::uint64_t v)
{
    return std::to_string(v);
}

// ENet hosts at most 4095 peers; the service keeps a few slots to tell extra clients that it is full.
constexpr std::uint64_t max_connections_ceiling = 4000;

const Option options[] = {
    {"--port", "N", "UDP port to listen on", 0, 65535,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.port = std::uint16_t(n); },
     [](const ServerOptions& o) { return num(o.server.port); }},
    {"--bind", "ADDRESS", "address to listen on; 0.0.0.0 for every interface", 0, 0,
     [](ServerOptions& o, TextOptions&, std::uint64_t, std::string_view t) { o.server.bind = std::string(t); },
     [](const ServerOptions& o) { return o.server.bind; }},
    {"--max-connections", "N", "connections at once; more are refused with \"server full\"", 1,
     max_connections_ceiling,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.service.max_connections = n; },
     [](const ServerOptions& o) { return num(o.server.service.max_connections); }},
    {"--max-room-members", "N", "members per room, whatever capacity the room was created with", 1, 100000,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.service.max_members_per_room = n; },
     [](const ServerOptions& o) { return num(o.server.service.max_members_per_room); }},
    {"--max-message-bytes", "N", "largest client message; a larger one closes the connection", 256, 1 << 20,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.service.max_message_bytes = n; },
     [](const ServerOptions& o) { return num(o.server.service.max_message_bytes); }},
    {"--max-room-name", "N", "longest room name in bytes", 1, 255,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.service.max_room_name = n; },
     [](const ServerOptions& o) { return num(o.server.service.max_room_name); }},
    {"--rate-limit", "N", "messages per second from one connection; one more disconnects it", 1, 1000000,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) {
         o.server.service.max_messages_per_second = std::uint32_t(n);
     },
     [](const ServerOptions& o) { return num(o.server.service.max_messages_per_second); }},
    {"--room-list-rate", "N", "room-list updates per second at most; changes in between are merged", 1, 100,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.service.room_list_interval = 1.0 / double(n); },
     [](const ServerOptions& o) { return num(std::uint64_t(1.0 / o.server.service.room_list_interval + 0.5)); }},
    {"--peer-timeout-ms", "N", "a peer silent this long is dropped and leaves its room", 1000, 60000,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.peer_timeout_ms = std::uint32_t(n); },
     [](const ServerOptions& o) { return num(o.server.peer_timeout_ms); }},
    {"--peers-per-address", "N", "connections from one IP address", 1, max_connections_ceiling,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.peers_per_address = n; },
     [](const ServerOptions& o) { return num(o.server.peers_per_address); }},
    {"--greeting-timeout-ms", "N", "a connection that sends no greeting this long after connecting is closed", 100,
     60000,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) {
         o.server.service.greeting_timeout = double(n) / 1000.0;
     },
     [](const ServerOptions& o) { return num(std::uint64_t(o.server.service.greeting_timeout * 1000 + 0.5)); }},
    {"--handshake-timeout-ms", "N", "a connect handshake not finished this long gives its slot back", 100, 30000,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.handshake_timeout_ms = std::uint32_t(n); },
     [](const ServerOptions& o) { return num(o.server.handshake_timeout_ms); }},
    {"--max-half-open", "N", "unfinished handshakes at once; past it a newer one pushes out the oldest (if 0.25 s old)", 1,
     max_connections_ceiling,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.max_half_open = n; },
     [](const ServerOptions& o) { return num(o.server.max_half_open); }},
    {"--connect-rate", "N", "connect attempts per second from one IP address; more are dropped", 1, 100000,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.connects_per_address = std::uint32_t(n); },
     [](const ServerOptions& o) { return num(o.server.connects_per_address); }},
    {"--max-queued-bytes", "N",
     "bytes waiting to be sent to one connection; more closes it (\"not reading fast enough\")", 65536, 1u << 30,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.service.max_queued_bytes = n; },
     [](const ServerOptions& o) { return num(o.server.service.max_queued_bytes); }},
    {"--socket-buffer", "BYTES",
     "kernel receive and send buffer of the UDP socket, so that a join storm is not dropped (capped by "
     "net.core.rmem_max)",
     65536, 1u << 30,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.socket_buffer_bytes = n; },
     [](const ServerOptions& o) { return num(o.server.socket_buffer_bytes); }},
    {"--reconnect-grace-ms", "N", "a member whose connection timed out keeps its place this long; 0: never", 0,
     600000,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) {
         o.server.service.reconnect_grace = double(n) / 1000.0;
     },
     [](const ServerOptions& o) { return num(std::uint64_t(o.server.service.reconnect_grace * 1000 + 0.5)); }},
    {"--status-interval", "SECONDS", "seconds between two status lines in the log", 1, 86400,
     [](ServerOptions& o, TextOptions&, std::uint64_t n, std::string_view) { o.server.service.status_interval = double(n); },
     [](const ServerOptions& o) { return num(std::uint64_t(o.server.service.status_interval)); }},
    {"--directory", "redis://HOST:PORT",
     "share rooms with other arena-server processes through this Redis; without it, this process is alone", 0, 0,
     [](ServerOptions&, TextOptions& t, std::uint64_t, std::string_view text) { t.directory = std::string(text); },
     [](const ServerOptions&) { return std::string(); }},
    {"--public-address", "HOST:PORT",
     "with --directory: where clients reach this process when redirected to it (default the listen address)", 0,
     0,
     [](ServerOptions&, TextOptions& t, std::uint64_t, std::string_view text) {
         t.public_address = std::string(text);
     },
     [](const ServerOptions&) { return std::string(); }},
    {"--directory-heartbeat-ms", "N", "with --directory: this process's rooms are written again this often", 100,
     60000, [](ServerOptions&, TextOptions& t, std::uint64_t n, std::string_view) { t.heartbeat_ms = n; },
     [](const ServerOptions&) { return num(std::uint64_t(RedisDirectoryDef{}.heartbeat_s * 1000)); }},
    {"--directory-expiry-ms", "N",
     "with --directory: rooms of a process that stopped writing leave the list after this", 300, 600000,
     [](ServerOptions&, TextOptions& t, std::uint64_t n, std::string_view) { t.expiry_ms = n; },
     [](const ServerOptions&) { return num(std::uint64_t(RedisDirectoryDef{}.expiry_s * 1000)); }},
    {"--metrics", "ADDRESS:PORT",
     "serve Prometheus metrics on /metrics and a health check on /healthz over HTTP there; off when not given", 0,
     0,
     [](ServerOptions& o, TextOptions&, std::uint64_t, std::string_view t) {
         o.metrics = std::string(t);
         o.server.service.time_relays = true;
     },
     [](const ServerOptions& o) { return o.metrics; }},
    {"--help", nullptr, "print this text and exit", 0, 0,
     [](ServerOptions& o, TextOptions&, std::uint64_t, std::string_view) { o.help = true; },
     [](const ServerOptions&) { return std::string(); }},
};

// The HTTP library reads more than an address in this text (a trailing "s" asks for TLS, "r" for a redirect, a
// comma for several listeners), so only a plain address and port get through to it.
std::string check_listen_address(std::string_view text)
{
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return "expected ADDRESS:PORT, e.g. 127.0.0.1:9100";
    std::string host(text.substr(0, colon));
    std::string_view port = text.substr(colon + 1);
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number > 65535)
        return "the port must be a number from 0 to 65535";
    unsigned char address[16];
    bool v6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (v6 ? inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address) != 1
           : inet_pton(AF_INET, host.c_str(), address) != 1)
        return "the address must be an IPv4 address (0.0.0.0 for every interface) or an IPv6 one in brackets";
    return {};
}

const Option* find_option(std::string_view name)
{
    for (const Option& o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

/// The directory's options, once all are read: they only make sense together.
base::Result<ServerOptions> with_directory(ServerOptions result, const TextOptions& t)
{
    if (t.directory.empty())
    {
        for (auto [given, name] : {std::pair{!t.public_address.empty(), "--public-address"},
                                   std::pair{t.heartbeat_ms.has_value(), "--directory-heartbeat-ms"},
                                   std::pair{t.expiry_ms.has_value(), "--directory-expiry-ms"}})
            if (given)
                return base::Error{"option", name, "needs --directory"};
        return result;
    }
    auto redis = parse_directory_url(t.directory);
    if (!redis)
        return base::Error{"option", "--directory", redis.error().text()};
    RedisDirectoryDef d;
    d.redis = redis.value();
    if (!t.public_address.empty())
    {
        if (auto address = parse_host_port(t.public_address); !address)
            return base::Error{"option", "--public-address", address.error().text()};
        d.public_address = t.public_address;
    }
    else if (result.server.bind == "0.0.0.0" || result.server.bind == "*")
        return base::Error{"option", "--public-address",
                           "needed with --bind " + result.server.bind + ": clients cannot be sent there"};
    if (t.heartbeat_ms)
        d.heartbeat_s = double(*t.heartbeat_ms) / 1000.0;
    if (t.expiry_ms)
        d.expiry_s = double(*t.expiry_ms) / 1000.0;
    if (d.expiry_s < 2 * d.heartbeat_s)
        return base::Error{"option", "--directory-expiry-ms", "must be at least twice the heartbeat"};
    d.read_interval_s = std::min(0.5, d.heartbeat_s);
    result.directory = d;
    return result;
}

} // namespace

base::Result<ServerOptions> parse_server_options(std::span<const std::string_view> args)
{
    ServerOptions result;
    TextOptions texts;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::string_view text;
        bool inline_value = false;
        if (auto eq = arg.find('='); eq != std::string_view::npos)
        {
            name = arg.substr(0, eq);
            text = arg.substr(eq + 1);
            inline_value = true;
        }
        const Option* option = find_option(name);
        if (!option)
            return base::Error{"option", std::string(name), "unknown option"};
        if (!option->value)
        {
            if (inline_value)
                return base::Error{"option", std::string(name), "takes no value"};
            option->set(result, texts, 0, {});
            continue;
        }
        if (!inline_value)
        {
            if (i + 1 >= args.size())
                return base::Error{"option", std::string(name),
                                       std::string("needs a value (") + option->value + ")"};
            text = args[++i];
        }
        if (text.empty())
            return base::Error{"option", std::string(name), "empty value"};
        std::uint64_t number = 0;
        if (option->max > 0)
        {
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (ec != std::errc() || end != text.data() + text.size() || number < option->min || number > option->max)
            {
                // Built step by step: GCC 12 warns falsely (-Wrestrict) on "'" + std::string(...) at -O2.
                std::string message = "'";
                message += text;
                message += "' is not a number from " + num(option->min) + " to " + num(option->max);
                return base::Error{"option", std::string(name), message};
            }
        }
        option->set(result, texts, number, text);
    }
    if (!result.metrics.empty())
        if (std::string problem = check_listen_address(result.metrics); !problem.empty())
        {
            std::string message = "'";
            message += result.metrics;
            message += "': " + problem;
            return base::Error{"option", "--metrics", message};
        }
    return with_directory(std::move(result), texts);
}

std::string server_usage()
{
    ServerOptions defaults;
    std::string s = "usage: arena-server [options]\n"
                    "Runs the room service (lobby, rooms, event and stream relay) over UDP.\n\noptions:\n";
    for (const Option& o : options)
    {
        std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        head.resize(std::max<std::size_t>(head.size() + 1, 30), ' ');
        s += head + o.help;
        std::string d = o.get(defaults);
        if (!d.empty())
            s += " (default " + d + ")";
        s += "\n";
    }
    return s;
}

} // namespace service
