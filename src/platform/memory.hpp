#pragma once
// The free-memory figure: a budget minus the bytes that the program holds on its heap.
// Every allocation through operator new is counted as it comes and goes, so the figure is
// exact and read in constant time.

#include <cstddef>
#include <cstdint>

namespace platform {

// Bytes of the heap that the program holds now.
std::size_t HeapBytesInUse();
// Free bytes: the budget minus the heap bytes in use (negative when the budget is spent).
std::int64_t FreeMemory();
// Sets the budget so that the free figure right now is `freeBytes`.
void SetFreeMemory(std::int64_t freeBytes);
// Sets the budget to the memory available to the process (the default at start-up).
void SetBudgetFromSystem();

}  // namespace platform
