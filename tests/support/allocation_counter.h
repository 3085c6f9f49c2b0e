// The number of allocations so far in a program linked with the allocation counter.
#pragma once

namespace test
{

/// Every operator new of the program counts one; read it before and after the code under measure.
[[nodiscard]] long allocation_count();

} // namespace test
