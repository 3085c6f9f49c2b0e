// Member numbering and the room master rule of one room.
#include "core/room.h"

#include "base/log.h"

#include <algorithm>

namespace service
{

Room::Room(std::string name, std::uint8_t capacity, std::size_t member_cap)
    : name_(std::move(name)), capacity_(capacity), member_cap_(member_cap)
{
}

bool Room::full() const
{
    // With a member cap of 64, capacity 0 gives a limit of 64, capacity 4 gives 4 and capacity 200
    // gives 64. Held members still count towards it.
    std::size_t limit = capacity_ == 0 ? member_cap_ : std::min<std::size_t>(capacity_, member_cap_);
    return numbers_.size() >= limit;
}

MemberNumber Room::add(PeerId peer)
{
    ARENA_ASSERT(!full(), "member added to a full room");
    // A number is not given out again after its member leaves: if 3 leaves a room of 1, 2 and 3,
    // the next is 4.
    MemberNumber number = next_number_++;
    numbers_.push_back(number);
    peers_.push_back(peer);
    return number;
}

bool Room::remove(MemberNumber number)
{
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    if (it == numbers_.end() || *it != number)
        return false;
    // Read before the erase, which would put the next member at the front.
    bool was_master = it == numbers_.begin();
    if (peers_[std::size_t(it - numbers_.begin())] == 0)
        --held_;
    // The index comes from `it`, which erasing from numbers_ invalidates, so peers_ goes first.
    peers_.erase(peers_.begin() + (it - numbers_.begin()));
    numbers_.erase(it);
    return was_master;
}

void Room::detach(MemberNumber number)
{
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    ARENA_ASSERT(it != numbers_.end() && *it == number, "detach of a member that is not in the room");
    if (it == numbers_.end() || *it != number)
        return;
    PeerId& peer = peers_[std::size_t(it - numbers_.begin())];
    // Counted only on the change to 0, so a second detach leaves held_ right.
    if (peer != 0)
        ++held_;
    peer = 0;
}

void Room::attach(MemberNumber number, PeerId peer)
{
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    ARENA_ASSERT(it != numbers_.end() && *it == number && peer != 0, "attach to a member that is not in the room");
    if (it == numbers_.end() || *it != number || peer == 0)
        return;
    PeerId& slot = peers_[std::size_t(it - numbers_.begin())];
    // A live peer may also be replaced directly; held_ then stays as it is.
    if (slot == 0)
        --held_;
    slot = peer;
}

const PeerId* Room::find(MemberNumber number) const
{
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number);
    if (it == numbers_.end() || *it != number)
        return nullptr;
    // Points into peers_, so add or remove can invalidate it. A held member yields a non-null
    // pointer to 0.
    return &peers_[std::size_t(it - numbers_.begin())];
}

} // namespace service
