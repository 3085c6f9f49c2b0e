// Counting members' faults and summing them up once a second.
#include "core/peer_faults.h"

#include <algorithm>

namespace game
{

// Keeps one entry per member number, made at that member's first fault, and limits how often it
// reaches the log. report either logs a fault at once or adds it to the pending count, and flush
// turns that count into one summary line and starts a new window.
PeerFaults::Member* PeerFaults::find(int member)
{
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.number == member; });
    return it == members_.end() ? nullptr : &*it;
}

void PeerFaults::report(const base::Log& log, double now, int member, std::uint8_t code, std::string_view what,
                        std::uint64_t event)
{
    Member* m = find(member);
    // Starting one window back lets the first fault through: at now 5.0, since is 4.0 and the
    // difference of 1.0 meets the test below.
    if (!m)
        m = &members_.emplace_back(Member{.number = member, .since = now - window});
    if (event != 0 && event == m->last_event)
        return;
    m->last_event = event;
    std::string line = base::format("event %d from member %d dropped: ", int(code), member) + std::string(what);
    ++m->total;
    // While faults are pending, a new one joins them even after the window has passed, so the
    // summary in flush covers them all.
    if (now - m->since >= window && m->pending == 0)
    {
        log.warning("peers", line);
        m->since = now;
        return;
    }
    ++m->pending;
    m->last = std::move(line);
}

void PeerFaults::flush(const base::Log& log, double now)
{
    for (Member& m : members_)
    {
        if (m.pending == 0 || now - m.since < window)
            continue;
        log.warning("peers", base::format("member %d: %llu more events dropped in the last %.1f s; the last: ",
                                              m.number, static_cast<unsigned long long>(m.pending), now - m.since) +
                                 m.last);
        m.pending = 0;
        m.since = now;
    }
}

std::uint64_t PeerFaults::total(int member) const
{
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.number == member; });
    return it == members_.end() ? 0 : it->total;
}

} // namespace game
