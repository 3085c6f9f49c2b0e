// Counts every allocation of the program it is linked into, so benchmarks and tests can show that a steady frame
// allocates nothing. Every form of new is replaced: the GL driver's shader compiler uses the nothrow and aligned
// ones. Without a sanitizer the C allocator is replaced too (Bullet, ENet, msgpack and Detour call malloc): each
// form forwards to glibc's own allocator, so a block from any of them may be freed or grown by any other.
#include "support/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if ARENA_COUNTER_SEES_MALLOC
#include <malloc.h>
#endif

namespace
{
std::atomic<long> g_count{0};
std::atomic<test::AllocationHook> g_hook{nullptr};

void count_one()
{
    g_count.fetch_add(1, std::memory_order_relaxed);
    if (test::AllocationHook hook = g_hook.load(std::memory_order_relaxed))
        hook();
}
} // namespace

#if ARENA_COUNTER_SEES_MALLOC

// glibc exports its allocator under these names so that a program may wrap it; replacing malloc, free, calloc and
// realloc together (and the aligned forms) is the documented way.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);
void __libc_free(void* p);
void* __libc_memalign(std::size_t align, std::size_t n);
void* __libc_valloc(std::size_t n);
void* __libc_pvalloc(std::size_t n);

void* malloc(std::size_t n) noexcept
{
    count_one();
    return __libc_malloc(n);
}

void free(void* p) noexcept
{
    __libc_free(p);
}

void* calloc(std::size_t count, std::size_t n) noexcept
{
    count_one();
    return __libc_calloc(count, n);
}

// A realloc may move the block, so every one that keeps or makes a block counts; a realloc to 0 frees.
void* realloc(void* p, std::size_t n) noexcept
{
    if (p == nullptr || n != 0)
        count_one();
    return __libc_realloc(p, n);
}

void* reallocarray(void* p, std::size_t count, std::size_t n) noexcept
{
    if (n != 0 && count > SIZE_MAX / n)
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, count * n);
}

void* memalign(std::size_t align, std::size_t n) noexcept
{
    count_one();
    return __libc_memalign(align, n);
}

void* aligned_alloc(std::size_t align, std::size_t n) noexcept
{
    count_one();
    return __libc_memalign(align, n);
}

int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept
{
    if (align < sizeof(void*) || (align & (align - 1)) != 0)
        return EINVAL;
    count_one();
    void* p = __libc_memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(std::size_t n) noexcept
{
    count_one();
    return __libc_valloc(n);
}

void* pvalloc(std::size_t n) noexcept
{
    count_one();
    return __libc_pvalloc(n);
}
}

namespace
{
// malloc counts the allocation already.
void* counted(std::size_t n, std::size_t align = 0)
{
    n = n ? n : 1;
    return align > alignof(std::max_align_t) ? aligned_alloc(align, (n + align - 1) / align * align) : malloc(n);
}
} // namespace

#else

namespace
{
// The sanitizer's malloc is not ours to replace, so new is counted here and malloc is not counted at all.
void* counted(std::size_t n, std::size_t align = 0)
{
    count_one();
    n = n ? n : 1;
    return align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                             : std::malloc(n);
}
} // namespace

#endif

namespace
{
void* counted_or_throw(std::size_t n, std::size_t align = 0)
{
    if (void* p = counted(n, align))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n)
{
    return counted_or_throw(n);
}
void* operator new[](std::size_t n)
{
    return counted_or_throw(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return counted(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return counted(n);
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return counted_or_throw(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return counted_or_throw(n, std::size_t(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return counted(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return counted(n, std::size_t(a));
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace test
{

long allocation_count()
{
    return g_count.load(std::memory_order_relaxed);
}

void set_allocation_hook(AllocationHook hook)
{
    g_hook.store(hook, std::memory_order_relaxed);
}

} // namespace test
