#pragma once
// The free-memory figure: a budget minus the bytes that the program holds on its heap.
// Every allocation through operator new is counted as it comes and goes, so the figure is
// exact and read in constant time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <vector>

namespace platform {

// What the figure is made of: the heap bytes that the program holds, the room that its own
// pools hold free for reuse, and the budget. Inline, as a large load reads the figure and
// changes the pools' room for every node.
struct MemoryCounts {
  std::size_t heapBytes = 0;
  std::int64_t poolRoom = 0;
  std::int64_t budget = std::int64_t{1} << 31;
};
inline MemoryCounts MemoryCounters;

// Bytes of the heap that the program holds now.
inline std::size_t HeapBytesInUse() { return MemoryCounters.heapBytes; }
// Free bytes: the budget minus the heap bytes in use, plus the room that the program's own
// pools hold free for reuse (negative when the budget is spent).
inline std::int64_t FreeMemory() {
  return MemoryCounters.budget - static_cast<std::int64_t>(MemoryCounters.heapBytes) + MemoryCounters.poolRoom;
}
// Bytes by which the heap may still grow within the budget (0 when it is spent): how large a
// pool may make its next block.
std::size_t HeapRoom();
// Counts room of a pool as free (positive bytes: room made or given back) or as taken again
// (negative): room that its pool hands out again counts as free, as a block given back to the
// heap does.
inline void AddPoolRoom(std::int64_t bytes) { MemoryCounters.poolRoom += bytes; }
// Sets the budget so that the free figure right now is `freeBytes`.
void SetFreeMemory(std::int64_t freeBytes);
// Sets the budget to the memory available to the process (the default at start-up).
void SetBudgetFromSystem();

// Has the whole pages of a block made resident by a thread of its own while the caller goes
// on, so that filling a large block from its start seldom waits for a page at its first
// touch. A hint only: where the system cannot, or the thread has too much queued, the pages
// come at their first touch as usual. The block may be freed at any time.
void PrefaultAhead(void* block, std::size_t size);

// Every allocation and release of the calling thread, from now until it ends, is the system's
// and stays outside the figure: for the platform's worker threads, whose work DOS would have
// done in its own memory. What such a thread hands over lives in system memory
// (SystemAllocator), so that no block counted on one side is released on the other.
void KeepThreadOutsideFigure();
// While one lives, the calling thread's allocations and releases stay outside the figure: for
// starting a worker thread, whose start-up record the new thread itself releases.
class OutsideFigure {
 public:
  OutsideFigure();
  ~OutsideFigure();
  OutsideFigure(const OutsideFigure&) = delete;
  OutsideFigure& operator=(const OutsideFigure&) = delete;
};

// Memory taken outside the counted heap, for what DOS kept in its own memory rather than the
// program's (the records of a directory listing in progress, the drive table's volumes).
template <typename T>
struct SystemAllocator {
  using value_type = T;
  SystemAllocator() = default;
  template <typename U>
  SystemAllocator(const SystemAllocator<U>&) {}
  T* allocate(std::size_t count) {
    void* block = std::malloc(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) { std::free(block); }
  template <typename U>
  bool operator==(const SystemAllocator<U>&) const { return true; }
};

// Memory mapped from the system page by page, for the large blocks of worker threads: taking
// and giving it back leaves the heap as it was, whose choices of where to place a block (and
// so the sizes that the figure counts) move with the large blocks freed before.
void* MapPages(std::size_t bytes);
void UnmapPages(void* block, std::size_t bytes);
template <typename T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <typename U>
  PageAllocator(const PageAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(MapPages(count * sizeof(T))); }
  void deallocate(T* block, std::size_t count) { UnmapPages(block, count * sizeof(T)); }
  template <typename U>
  bool operator==(const PageAllocator<U>&) const { return true; }
};

using SystemString = std::basic_string<char, std::char_traits<char>, SystemAllocator<char>>;
template <typename T>
using SystemVector = std::vector<T, SystemAllocator<T>>;
template <typename T>
using PageVector = std::vector<T, PageAllocator<T>>;
// Keys waiting to be read, like the BIOS's keyboard buffer, are not the program's memory.
using KeyQueue = std::deque<int, SystemAllocator<int>>;

}  // namespace platform
