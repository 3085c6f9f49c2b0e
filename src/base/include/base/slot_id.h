// Generation-slot ids: the one kind of id behind scene handles, physics objects and sound sources. A slot's
// generation moves on whenever its value is removed, so an id kept past the removal never finds the value that
// reuses the slot.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace base
{

/// Slot index plus generation; the default (all-zero) id is none and never resolves. Passed by value, compared as
/// values. `Tag` keeps the ids of different tables apart.
template <typename Tag> struct SlotId
{
    using tag = Tag;
    std::uint32_t index = 0; // slot + 1, so that zero can mean none
    std::uint32_t generation = 0;

    [[nodiscard]] static constexpr SlotId none() { return {}; }
    [[nodiscard]] constexpr bool is_none() const { return index == 0; }
    constexpr explicit operator bool() const { return index != 0; }
    /// Both halves in one number, for maps, logs and user data; 0 for none.
    [[nodiscard]] constexpr std::uint64_t value() const { return (std::uint64_t(generation) << 32) | index; }
    [[nodiscard]] static constexpr SlotId from_value(std::uint64_t v)
    {
        return {std::uint32_t(v & 0xffffffffu), std::uint32_t(v >> 32)};
    }
    friend constexpr bool operator==(SlotId, SlotId) = default;
};

/// Values of T in reusable slots, found by SlotId<Tag>. A value stays where it is until removed (pointers from
/// get() last until then, or until the next insert, which may grow the table: keep ids, not pointers).
template <typename T, typename Tag> class SlotMap
{
public:
    using Id = SlotId<Tag>;

    Id insert(T value)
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
            slots_.emplace_back();
        }
        Slot& s = slots_[slot];
        s.value = std::move(value);
        s.live = true;
        ++size_;
        return Id{slot + 1, s.generation};
    }

    /// The value of `id`; nullptr for none or for an id whose value was removed.
    [[nodiscard]] T* get(Id id)
    {
        Slot* s = slot_of(id);
        return s ? &s->value : nullptr;
    }
    [[nodiscard]] const T* get(Id id) const
    {
        const Slot* s = const_cast<SlotMap*>(this)->slot_of(id);
        return s ? &s->value : nullptr;
    }

    /// Removes the value and hands it back, so the caller decides when it dies; false for a stale id or none.
    bool remove(Id id, T* out = nullptr)
    {
        Slot* s = slot_of(id);
        if (!s)
            return false;
        if (out)
            *out = std::move(s->value);
        s->value = T{};
        s->live = false;
        if (++s->generation == 0)
            s->generation = 1;
        free_.push_back(id.index - 1);
        --size_;
        return true;
    }

    [[nodiscard]] std::size_t size() const { return size_; }

    /// Calls f(T&) for every live value in slot order.
    template <typename F> void for_each(F&& f)
    {
        for (Slot& s : slots_)
            if (s.live)
                f(s.value);
    }
    template <typename F> void for_each(F&& f) const
    {
        for (const Slot& s : slots_)
            if (s.live)
                f(s.value);
    }

private:
    struct Slot
    {
        T value{};
        std::uint32_t generation = 1;
        bool live = false;
    };

    Slot* slot_of(Id id)
    {
        if (id.index == 0 || id.index > slots_.size())
            return nullptr;
        Slot& s = slots_[id.index - 1];
        return s.live && s.generation == id.generation ? &s : nullptr;
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t size_ = 0;
};

} // namespace base

template <typename Tag> struct std::hash<base::SlotId<Tag>>
{
    std::size_t operator()(base::SlotId<Tag> id) const noexcept { return std::hash<std::uint64_t>{}(id.value()); }
};
