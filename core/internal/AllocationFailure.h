#pragma once

#include <cstddef>

// Fault injection for the tagged allocator, for the in-tree tests only.
namespace VLK {
namespace VLK_private {

// Test hook: makes the countdown-th tagged allocation from now on fail with a
// MemoryException (1 = the next one); 0 switches injection off. Returns the
// number of tagged allocations made since the last call, so a test can learn how
// many allocations a sequence makes and then sweep over all of them.
std::size_t injectAllocationFailure(std::size_t countdown);

} // namespace VLK_private
} // namespace VLK
