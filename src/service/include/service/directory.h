// The room directory as the service core sees it: who holds which room across many service processes.
#pragma once

#include "base/log.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace service
{

/// A room within the directory: its game version and name.
struct RoomKey
{
    std::string game_version;
    std::string name;
    friend bool operator==(const RoomKey&, const RoomKey&) = default;
    friend auto operator<=>(const RoomKey&, const RoomKey&) = default;
};

/// One room as the directory lists it, and the process that holds it.
struct ListedRoom
{
    RoomKey key;
    std::string owner;   ///< The holding process's id (unique per process run).
    std::string address; ///< "HOST:PORT", where clients reach that process.
    std::uint8_t capacity = 0;
    std::int32_t members = 0;
    friend bool operator==(const ListedRoom&, const ListedRoom&) = default;
};

/// The answer to a claim of a room this process does not hold yet.
struct ClaimAnswer
{
    enum class Outcome : std::uint8_t
    {
        ours,        ///< This process holds the room now: create it.
        held,        ///< Another process holds it: redirect to `address`.
        unavailable, ///< The directory cannot be asked: create the room here and register it later.
    };
    RoomKey key;
    Outcome outcome = Outcome::unavailable;
    std::string address;
};

/// What the directory has to tell the service since the last poll.
struct DirectoryNews
{
    std::vector<ClaimAnswer> claims;
    /// Every room of every process, when a newer listing than the last one was read (or empty while the
    /// directory is unavailable: other processes' rooms are not known then).
    std::optional<std::vector<ListedRoom>> listing;
    /// Rooms this process holds that the directory gave to another process (both were created while the
    /// directory was away): they keep their members, and new joins go to the other process.
    std::vector<RoomKey> lost;
    /// Lines for the service's log, written on the service's thread.
    std::vector<std::pair<base::LogLevel, std::string>> lines;
};

/// Shared by many service processes (Redis in arena-server). Every call is made from the service's thread and
/// returns at once; the work happens elsewhere, and its results come back through poll().
class Directory
{
public:
    virtual ~Directory() = default;

    /// This process's id in the listing (ListedRoom::owner).
    [[nodiscard]] virtual const std::string& owner() const = 0;
    /// Asks to hold a room that no process may hold yet; answered by exactly one ClaimAnswer for `key`.
    virtual void claim(const RoomKey& key) = 0;
    /// The rooms this process holds now; registered again at every heartbeat until the next publish.
    virtual void publish(std::vector<ListedRoom> rooms) = 0;
    /// A room this process held is gone; its entry goes at once instead of at its expiry.
    virtual void release(const RoomKey& key) = 0;
    /// Everything that came back since the last call.
    [[nodiscard]] virtual DirectoryNews poll() = 0;
};

} // namespace service
