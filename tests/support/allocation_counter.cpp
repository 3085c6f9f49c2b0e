// Counts every allocation of the program it is linked into, so benchmarks and tests can show that a steady frame
// allocates nothing. Every form of new is replaced: the GL driver's shader compiler uses the nothrow and aligned ones.
#include "support/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> g_count{0};

void* counted(std::size_t n, std::size_t align = 0)
{
    g_count.fetch_add(1, std::memory_order_relaxed);
    n = n ? n : 1;
    return align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                             : std::malloc(n);
}
void* counted_or_throw(std::size_t n, std::size_t align = 0)
{
    if (void* p = counted(n, align))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Every form of new is counted: the GL driver's shader compiler uses the nothrow and aligned ones.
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

} // namespace test
