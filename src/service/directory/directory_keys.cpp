// The directory's keys and values in Redis, and the address forms it accepts.
#include "service/directory_keys.h"

#include <cctype>
#include <charconv>

namespace service
{

namespace
{

constexpr std::string_view room_prefix = "room:";

// Accepts only text that is a number from end to end: from_chars stops at the first odd character,
// so "80x" fails on `end`, and a value too big for T fails on `ec`. With a signed T a leading
// minus still parses, so such a caller must test for negatives itself.
template <typename T> std::optional<T> number(std::string_view text, T max)
{
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// A ':' is not in the accepted set, so IPv6 literals fail here.
bool plain_host(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

base::Error bad(std::string_view what, std::string_view text)
{
    std::string line = "expected ";
    line += what;
    line += ", got \"";
    // Cut to 300 characters, so overlong input cannot swell the message.
    line += text.substr(0, 300);
    line += "\"";
    return base::Error{"", "", line};
}

} // namespace

base::Result<HostPort> parse_host_port(std::string_view text)
{
    // Splitting at the last colon turns "a:b:80" into host "a:b", which plain_host then refuses.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return bad("HOST:PORT", text);
    std::string_view host = text.substr(0, colon);
    auto port = number<unsigned>(text.substr(colon + 1), 65535);
    if (!plain_host(host) || !port || *port == 0)
        return bad("HOST:PORT (a host name or IPv4 address, a port from 1 to 65535)", text);
    return HostPort{std::string(host), std::uint16_t(*port)};
}

base::Result<HostPort> parse_directory_url(std::string_view text)
{
    constexpr std::string_view scheme = "redis://";
    if (!text.starts_with(scheme))
        return bad("redis://HOST:PORT", text);
    std::string_view rest = text.substr(scheme.size());
    // One closing slash is forgiven; with two, the one left over is refused just below.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.find_first_of("@/?#") != std::string_view::npos)
        return bad("redis://HOST:PORT without user, password, database or query", text);
    if (rest.find(':') == std::string_view::npos)
    {
        if (!plain_host(rest))
            return bad("redis://HOST:PORT", text);
        return HostPort{std::string(rest), 6379};
    }
    auto hp = parse_host_port(rest);
    if (!hp)
        return bad("redis://HOST:PORT", text);
    return hp;
}

std::string index_key()
{
    return std::string(directory_prefix) + "rooms";
}

// Version "1:2" and name "a:b" give "arena:room:3:1:2:a:b"; the length counts bytes.
std::string room_key(const RoomKey& key)
{
    std::string k(directory_prefix);
    k += room_prefix;
    k += std::to_string(key.game_version.size());
    k += ':';
    k += key.game_version;
    k += ':';
    k += key.name;
    return k;
}

std::optional<RoomKey> parse_room_key(std::string_view text)
{
    if (!text.starts_with(directory_prefix))
        return std::nullopt;
    text.remove_prefix(directory_prefix.size());
    if (!text.starts_with(room_prefix))
        return std::nullopt;
    text.remove_prefix(room_prefix.size());
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // The 1024 limit also keeps `*length + 2` below from wrapping round.
    auto length = number<std::size_t>(text.substr(0, colon), 1024);
    text.remove_prefix(colon + 1);
    // The 2 stands for the colon and at least one byte of name, so an empty name is refused and
    // text[*length] is in range. From "3:1:2:a:b", "1:2:a:b" is left and its index 3 is the
    // separator.
    if (!length || *length == 0 || text.size() < *length + 2 || text[*length] != ':')
        return std::nullopt;
    return RoomKey{std::string(text.substr(0, *length)), std::string(text.substr(*length + 1))};
}

// Nothing is escaped, so owner and address must hold no newline. The Lua scripts match these first
// lines too, so the order must change in both places.
std::string room_value(const ListedRoom& room)
{
    return room.owner + "\n" + room.address + "\n" + std::to_string(room.capacity) + "\n" +
           std::to_string(room.members);
}

base::Result<ListedRoom> parse_room_value(const RoomKey& key, std::string_view value)
{
    std::string_view fields[4];
    std::size_t n = 0;
    while (n < 4)
    {
        std::size_t end = value.find('\n');
        fields[n++] = value.substr(0, end);
        // The last field has no newline after it; emptying `value` marks all input as used, while
        // text after a fourth newline stays and is refused below.
        if (end == std::string_view::npos)
        {
            value = {};
            break;
        }
        value.remove_prefix(end + 1);
    }
    if (n != 4 || !value.empty())
        return base::Error{"", "", "expected owner, address, capacity and members on four lines"};
    if (fields[0].empty())
        return base::Error{"", "", "empty owner"};
    if (auto address = parse_host_port(fields[1]); !address)
        return base::Error{"", "", "address: " + address.error().text()};
    auto capacity = number<unsigned>(fields[2], 255);
    if (!capacity)
        return base::Error{"", "", "capacity: expected 0 to 255"};
    auto members = number<std::int32_t>(fields[3], 0x7fffffff);
    // from_chars reads "-1" into a signed type, hence the test below zero.
    if (!members || *members < 0)
        return base::Error{"", "", "members: expected a count"};
    return ListedRoom{key, std::string(fields[0]), std::string(fields[1]), std::uint8_t(*capacity), *members};
}

} // namespace service
