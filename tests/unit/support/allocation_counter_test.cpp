// The allocation counter sees what a C library allocates too, where no sanitizer owns malloc.
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{

// Through a volatile pointer, so that the compiler cannot drop an allocation it sees is never used.
void* volatile kept = nullptr;

TEST(AllocationCounter, CountsNewAndEveryMallocForm)
{
    long before = test::allocation_count();
    int* volatile one = new int(3);
    delete one;
    EXPECT_EQ(test::allocation_count() - before, 1) << "one new";
    if (!test::allocation_counter_sees_malloc)
        GTEST_SKIP() << "under AddressSanitizer malloc is the sanitizer's: only operator new is counted";

    struct Form
    {
        const char* name;
        void* (*make)();
    };
    const Form forms[] = {
        {"malloc", [] { return std::malloc(24); }},
        {"calloc", [] { return std::calloc(3, 8); }},
        {"realloc of nothing", [] { return std::realloc(nullptr, 24); }},
        {"aligned_alloc", [] { return std::aligned_alloc(64, 128); }},
        {"memalign", [] { return memalign(64, 100); }},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             return posix_memalign(&p, 64, 100) == 0 ? p : nullptr;
         }},
        {"aligned new", [] { return static_cast<void*>(new (std::align_val_t(64)) char[100]); }},
    };
    for (const Form& f : forms)
    {
        SCOPED_TRACE(f.name);
        before = test::allocation_count();
        kept = f.make();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(test::allocation_count() - before, 1);
        // Any family frees any other's block: all of them are glibc's own allocator underneath.
        kept = std::realloc(kept, 4096);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(test::allocation_count() - before, 2) << "growing the block counts";
        std::free(kept);
        EXPECT_EQ(test::allocation_count() - before, 2) << "freeing does not";
    }
}

} // namespace
