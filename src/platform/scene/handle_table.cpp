// The World's slot table behind Ref: generations make stale handles read as none.
#include "platform/ref.h"

namespace platform
{

Handle HandleTable::add(void* target)
{
    std::uint32_t index;
    if (!free_.empty())
    {
        index = free_.back();
        free_.pop_back();
    }
    else
    {
        index = std::uint32_t(slots_.size());
        slots_.push_back({});
    }
    slots_[index].target = target;
    return {index, slots_[index].generation};
}

void HandleTable::remove(Handle h)
{
    if (h.index == 0 || h.index >= slots_.size() || slots_[h.index].generation != h.generation)
        return;
    Slot& s = slots_[h.index];
    s.target = nullptr;
    ++s.generation;
    if (s.generation == 0)
        s.generation = 1;
    free_.push_back(h.index);
}

} // namespace platform
