// Where the room service is: "HOST:PORT" from the command line and the settings file net.json.
#include "platform/host/service_link.h"

#include "platform/internal/json_file.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace platform
{

namespace
{

// Turns text or a JSON settings file into a ServiceAddress, or an Error saying what was wrong.
// Both routes hold the host to the same character and length check and the port to 1 to 65535, but
// the text's port is parsed from characters while the file's must be a JSON number. Neither looks
// the host up, so a name that passes may still not resolve.
std::optional<std::uint16_t> parse_port(std::string_view text)
{
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "80x" parses as 80 but stops before the x.
    // "70000" fits in unsigned, so only the range test stops it.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

bool plain_host(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // The cast matters because std::isalnum is undefined for a negative char, which a UTF-8 byte
    // can be.
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

} // namespace

Result<ServiceAddress> parse_service_address(std::string_view text)
{
    // Splits at the last colon, so "a:b:80" gives host "a:b", which plain_host then refuses for
    // its colon.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return Error{"", "", "expected HOST:PORT, got \"" + std::string(text) + "\""};
    std::string_view host = text.substr(0, colon);
    if (!plain_host(host))
    {
        // Built step by step: GCC 12 warns falsely (-Wrestrict) on "\"" + std::string(...) at -O2.
        std::string message = "\"";
        message += host;
        message += "\" is not a host name or IPv4 address";
        return Error{"", "", message};
    }
    auto port = parse_port(text.substr(colon + 1));
    if (!port)
        return Error{"", "", "the port must be a number from 1 to 65535, got \"" +
                                 std::string(text.substr(colon + 1)) + "\""};
    return ServiceAddress{std::string(host), *port};
}

Result<std::optional<ServiceAddress>> read_net_settings(const std::string& path)
{
    // Two short settings: a file past a few kilobytes is a mistake, and is refused before it is read.
    bool missing = false;
    auto parsed = detail::read_json_file(path, detail::JsonLimits{.max_bytes = 64 * 1024, .max_depth = 16}, &missing);
    // A missing file is a success holding no address; other read failures are returned as errors.
    if (!parsed && missing)
        return std::optional<ServiceAddress>();
    if (!parsed)
        return parsed.error();
    const nlohmann::json& j = *parsed;
    if (!j.is_object())
        return Error{path, "", "is not a JSON object"};
    // A key absent from the file leaves its field as ServiceAddress initialises it, so "{}" still
    // returns an address.
    ServiceAddress a;
    for (const auto& [key, value] : j.items())
    {
        if (key == "host")
        {
            if (!value.is_string() || !plain_host(value.get<std::string>()))
                return Error{path, "host", "must be a host name or IPv4 address"};
            a.host = value.get<std::string>();
        }
        else if (key == "port")
        {
            int port = 0;
            // The range is checked while port is still an int; narrowed first, 65537 would pass as
            // 1.
            if (!detail::json_int(value, port) || port < 1 || port > 65535)
                return Error{path, "port", "must be a number from 1 to 65535"};
            a.port = std::uint16_t(port);
        }
        else
            return Error{path, key, "unknown setting (known: host, port)"};
    }
    return std::optional<ServiceAddress>(a);
}

} // namespace platform
