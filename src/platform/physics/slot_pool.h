// The physics records behind our value ids: owned through stable pointers (Bullet keeps raw pointers to them), in
// the generation slots every engine id uses.
#pragma once

#include "base/slot_id.h"

#include <memory>

namespace platform::physics
{

template <typename T, typename Id> class SlotPool
{
public:
    Id insert(std::unique_ptr<T> value) { return slots_.insert(std::move(value)); }

    [[nodiscard]] T* get(Id id) const
    {
        const std::unique_ptr<T>* p = slots_.get(id);
        return p ? p->get() : nullptr;
    }

    /// Removes the record and hands it back, so the caller decides when it dies; null for a stale id.
    std::unique_ptr<T> take(Id id)
    {
        std::unique_ptr<T> out;
        slots_.remove(id, &out);
        return out;
    }

    [[nodiscard]] std::size_t size() const { return slots_.size(); }

    /// Calls f(T&) for every live record in slot order.
    template <typename F> void for_each(F&& f) const
    {
        slots_.for_each([&](const std::unique_ptr<T>& p) { f(*p); });
    }

private:
    base::SlotMap<std::unique_ptr<T>, typename Id::tag> slots_;
};

} // namespace platform::physics
