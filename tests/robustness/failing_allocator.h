#pragma once
// An allocator that fails on request, for the allocation sweep: linked into a program, it
// stands in for malloc, calloc and realloc everywhere in the process.

namespace trelkin::testing {

// Counts allocations from now on, and makes allocation number failingAllocation (from 1)
// return null with errno ENOMEM; 0 fails none.
void StartCounting(long long failingAllocation);
// The allocations counted since StartCounting, so far.
long long Counted();
// Stops counting; the allocations counted since StartCounting.
long long StopCounting();

}  // namespace trelkin::testing
