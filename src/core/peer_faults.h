// What members send that their own rules would never send: written to the log without letting one member flood it.
#pragma once

#include "base/log.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace game
{

/// The first fault of a member is written at once; those that follow within a second are counted and written as
/// one summary line per second for as long as they keep coming.
class PeerFaults
{
public:
    /// Seconds a member's faults are gathered into one line.
    static constexpr double window = 1.0;

    /// One dropped or cut event of `member` (code `code`) at game time `now`. `event` is the net client's number
    /// of the event: several parts that hear one event (every character view) report it once between them.
    void report(const base::Log& log, double now, int member, std::uint8_t code, std::string_view what,
                std::uint64_t event = 0);
    /// Writes the summaries whose second is over; called every frame.
    void flush(const base::Log& log, double now);
    /// Faults of `member` reported since it was first heard (for tests and dumps).
    [[nodiscard]] std::uint64_t total(int member) const;
    /// Forgets every member (a new room numbers its members afresh).
    void clear() { members_.clear(); }

private:
    struct Member
    {
        int number = 0;
        double since = 0;
        std::uint64_t pending = 0;
        std::uint64_t total = 0;
        std::uint64_t last_event = 0;
        std::string last;
    };
    Member* find(int member);
    std::vector<Member> members_;
};

} // namespace game
