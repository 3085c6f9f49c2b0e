// One room: its members in order of number, the room master, and the capacity it was created with.
#pragma once

#include "service/protocol.h"
#include "service/room_service.h"

#include <span>
#include <string>
#include <vector>

namespace service
{

/// Knows nothing of connections or the wire, so a shard could hold a set of these on its own.
class Room
{
public:
    /// `capacity` is the creator's byte (0 = no limit of its own); `member_cap` is the service's cap on top.
    Room(std::string name, std::uint8_t capacity, std::size_t member_cap);

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] std::uint8_t capacity() const { return capacity_; }
    [[nodiscard]] bool full() const;
    [[nodiscard]] bool empty() const { return numbers_.empty(); }
    [[nodiscard]] std::size_t size() const { return numbers_.size(); }
    /// The room master's number; 0 when the room is empty.
    [[nodiscard]] MemberNumber master() const { return numbers_.empty() ? 0 : numbers_.front(); }

    /// Adds a member and gives it the next number. The caller checks full() first.
    MemberNumber add(PeerId peer);
    /// Removes a member; returns true when it was the room master (the role then passed to master()).
    bool remove(MemberNumber number);
    /// Keeps a member whose connection dropped: same number, same master role, no peer (0) until attach().
    void detach(MemberNumber number);
    /// Gives a member (held or not) a new connection.
    void attach(MemberNumber number, PeerId peer);
    /// Members kept without a connection.
    [[nodiscard]] std::size_t held() const { return held_; }

    /// Members' numbers in increasing order, and their peers at the same indexes (0 for a held member); valid
    /// until add/remove.
    [[nodiscard]] std::span<const MemberNumber> numbers() const { return numbers_; }
    [[nodiscard]] std::span<const PeerId> peers() const { return peers_; }
    /// The peer of a member, or nullptr if no such member is in the room.
    [[nodiscard]] const PeerId* find(MemberNumber number) const;

private:
    std::string name_;
    std::uint8_t capacity_;
    std::size_t member_cap_;
    MemberNumber next_number_ = 1;
    std::size_t held_ = 0;
    // Numbers only grow, so appending keeps both vectors sorted and the master is always the front.
    std::vector<MemberNumber> numbers_;
    std::vector<PeerId> peers_;
};

} // namespace service
