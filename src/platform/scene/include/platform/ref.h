// Ref<T>: a handle to a scene object or component that reads as none once its target is destroyed.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "base/slot_id.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace platform
{

class SceneObject;
class Component;

/// An object's or component's slot in its World's table; the default Handle is none and never resolves.
using Handle = SlotId<struct HandleTag>;

/// The World's table of live objects and components. Removing a slot moves its generation on, so every Handle to it
/// stops resolving at once.
class HandleTable
{
public:
    Handle add(void* target) { return slots_.insert(target); }
    void remove(Handle h) { slots_.remove(h); }
    [[nodiscard]] void* get(Handle h) const
    {
        void* const* p = slots_.get(h);
        return p ? *p : nullptr;
    }

private:
    SlotMap<void*, struct HandleTag> slots_;
};

namespace detail
{
const HandleTable* table_of(const SceneObject& o);
Handle handle_of(const SceneObject& o);
const HandleTable* table_of(const Component& c);
Handle handle_of(const Component& c);
} // namespace detail

/// A long-lived link to a SceneObject or a Component (or a subclass). get() is O(1) and returns nullptr
/// from the end-of-frame sweep that destroyed the target. Must not outlive the World of its target.
template <typename T> class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* target)
    {
        if (target)
        {
            table_ = detail::table_of(*target);
            handle_ = detail::handle_of(*target);
        }
    }
    Ref(const T& target) : Ref(&target) {}
    template <typename U, typename = std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>>>
    Ref(const Ref<U>& other) : Ref(other.get())
    {
    }

    /// The target, or nullptr once it is destroyed (or for a none Ref).
    [[nodiscard]] T* get() const
    {
        static_assert(std::is_same_v<T, SceneObject> || std::is_base_of_v<Component, T>,
                      "Ref holds scene objects and components");
        if (!table_)
            return nullptr;
        void* p = table_->get(handle_);
        if (!p)
            return nullptr;
        if constexpr (std::is_same_v<T, SceneObject>)
            return static_cast<SceneObject*>(p);
        else
            return static_cast<T*>(static_cast<Component*>(p));
    }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const
    {
        T* p = get();
        ARENA_ASSERT(p, "dereferenced a Ref whose target is gone");
        return p;
    }
    T& operator*() const { return *operator->(); }
    void reset() { *this = Ref(); }
    [[nodiscard]] Handle handle() const { return handle_; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.handle_ == b.handle_ && a.table_ == b.table_; }

private:
    const HandleTable* table_ = nullptr;
    Handle handle_;
};

} // namespace platform
