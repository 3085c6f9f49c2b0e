// Generational slots that own the physics records behind our value ids.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::physics
{

/// Owns records through stable pointers. An id is slot + 1 and the slot's generation, which moves on at every
/// removal, so a stale id never finds the record that reused its slot.
template <typename T, typename Id> class SlotPool
{
public:
    Id insert(std::unique_ptr<T> value)
    {
        std::uint32_t slot;
        if (!free_.empty())
        {
            slot = free_.back();
            free_.pop_back();
        }
        else
        {
            slot = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back({});
        }
        slots_[slot].value = std::move(value);
        ++size_;
        return Id{slot + 1, slots_[slot].generation};
    }

    [[nodiscard]] T* get(Id id) const
    {
        if (id.index == 0 || id.index > slots_.size())
            return nullptr;
        const Slot& s = slots_[id.index - 1];
        return s.generation == id.generation ? s.value.get() : nullptr;
    }

    /// Removes the record and hands it back, so the caller decides when it dies; null for a stale id.
    std::unique_ptr<T> take(Id id)
    {
        if (get(id) == nullptr)
            return nullptr;
        Slot& s = slots_[id.index - 1];
        std::unique_ptr<T> out = std::move(s.value);
        if (++s.generation == 0)
            s.generation = 1;
        free_.push_back(id.index - 1);
        --size_;
        return out;
    }

    [[nodiscard]] std::size_t size() const { return size_; }

    /// Calls f(T&) for every live record in slot order.
    template <typename F> void for_each(F&& f) const
    {
        for (const Slot& s : slots_)
            if (s.value)
                f(*s.value);
    }

private:
    struct Slot
    {
        std::unique_ptr<T> value;
        std::uint32_t generation = 1;
    };

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t size_ = 0;
};

} // namespace platform::physics
