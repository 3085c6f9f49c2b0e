// The number of allocations so far in a program linked with the allocation counter.
#pragma once

namespace test
{

// A sanitizer that replaces malloc owns it: the counter then sees operator new only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ARENA_COUNTER_SEES_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ARENA_COUNTER_SEES_MALLOC 0
#endif
#endif
#ifndef ARENA_COUNTER_SEES_MALLOC
#define ARENA_COUNTER_SEES_MALLOC 1
#endif

/// True when the count includes malloc, calloc, realloc and the aligned forms (what C libraries such as Bullet,
/// ENet, msgpack and Detour call), not only operator new. False under AddressSanitizer, which owns malloc.
inline constexpr bool allocation_counter_sees_malloc = ARENA_COUNTER_SEES_MALLOC != 0;

/// Every allocation of the program counts one (see allocation_counter_sees_malloc for which); read it before
/// and after the code under measure.
[[nodiscard]] long allocation_count();

/// Called after each counted allocation while set (nullptr: none), in the allocating thread, so that a test can
/// find where its allocations come from. It runs inside the allocator: it must not allocate, and must bear being
/// re-entered if it calls something that does.
using AllocationHook = void (*)();
void set_allocation_hook(AllocationHook hook);

} // namespace test
