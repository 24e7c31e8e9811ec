#include "platform/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include "platform/threads.hpp"

namespace platform {
namespace {

// Above 0 while the thread's allocations are the system's; only the program's own thread
// ever touches the counters.
thread_local int outsideFigure = 0;

void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (outsideFigure == 0) MemoryCounters.heapBytes += malloc_usable_size(block);
  return block;
}

void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (block == nullptr) throw std::bad_alloc();
  if (outsideFigure == 0) MemoryCounters.heapBytes += malloc_usable_size(block);
  return block;
}

void CountedRelease(void* block) noexcept {
  if (block == nullptr) return;
  if (outsideFigure == 0) MemoryCounters.heapBytes -= malloc_usable_size(block);
  std::free(block);
}

// MemAvailable of /proc/meminfo, in bytes; 0 when it cannot be read.
std::int64_t SystemAvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

// The memory limits set on the process (address space, cgroup); 0 when none applies.
std::int64_t ProcessLimitBytes() {
  std::int64_t limit = 0;
  rlimit addressSpace{};
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
    limit = static_cast<std::int64_t>(addressSpace.rlim_cur);
  std::ifstream cgroup("/sys/fs/cgroup/memory.max");
  std::int64_t cgroupLimit = 0;
  if (cgroup >> cgroupLimit && cgroupLimit > 0 && (limit == 0 || cgroupLimit < limit)) limit = cgroupLimit;
  return limit;
}

// The thread that makes pages resident ahead of their use. Its queue is a small ring: a
// request that does not fit is dropped.
class Prefaulter {
 public:
  static Prefaulter& Instance() {
    // Never destroyed, as its thread runs to the end of the process; and not on the heap.
    alignas(Prefaulter) static unsigned char storage[sizeof(Prefaulter)];
    static Prefaulter& prefaulter = *new (storage) Prefaulter;
    return prefaulter;
  }

  void Queue(std::uintptr_t start, std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ && !Start()) return;
    if (count_ == kCapacity) return;
    ring_[(first_ + count_++) % kCapacity] = {start, length};
    queued_.store(count_, std::memory_order_release);
    if (sleeping_) wake_.notify_one();
  }

 private:
  struct Range {
    std::uintptr_t start = 0;
    std::size_t length = 0;
  };
  static constexpr std::size_t kCapacity = 8;

  // Called with the mutex held; false when no thread can be had.
  bool Start() {
#ifdef MADV_POPULATE_WRITE
    pthread_t thread;
    started_ = StartThread(&Prefaulter::Run, this, thread);
    if (started_) pthread_detach(thread);
#endif
    return started_;
  }

  static void* Run(void* self) {
    auto& prefaulter = *static_cast<Prefaulter*>(self);
    for (;;) {
      // A large load asks for a block every few hundred microseconds: waiting for it awake
      // spares the loader a wake-up, which costs it more than that, where a core is to spare.
      static const bool coreToSpare = UsableCores() > 2;
      if (coreToSpare) SpinUntil([&] { return prefaulter.queued_.load(std::memory_order_acquire) != 0; });
      Range range;
      {
        std::unique_lock<std::mutex> lock(prefaulter.mutex_);
        prefaulter.sleeping_ = true;
        prefaulter.wake_.wait(lock, [&] { return prefaulter.count_ != 0; });
        prefaulter.sleeping_ = false;
        range = prefaulter.ring_[prefaulter.first_];
        prefaulter.first_ = (prefaulter.first_ + 1) % kCapacity;
        prefaulter.queued_.store(--prefaulter.count_, std::memory_order_release);
      }
#ifdef MADV_POPULATE_WRITE
      // A block freed meanwhile makes this fail or touch pages that are someone else's now:
      // neither changes what any memory holds.
      madvise(reinterpret_cast<void*>(range.start), range.length, MADV_POPULATE_WRITE);
#endif
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  Range ring_[kCapacity];
  std::size_t first_ = 0, count_ = 0;
  std::atomic<std::size_t> queued_{0};  // count_, for waiting awake without the mutex
  bool sleeping_ = false;
  bool started_ = false;
};

}  // namespace

void KeepThreadOutsideFigure() { outsideFigure = 1; }
OutsideFigure::OutsideFigure() { ++outsideFigure; }
OutsideFigure::~OutsideFigure() { --outsideFigure; }

std::size_t HeapRoom() {
  const std::int64_t room = MemoryCounters.budget - static_cast<std::int64_t>(MemoryCounters.heapBytes);
  return room > 0 ? static_cast<std::size_t>(room) : 0;
}

void SetFreeMemory(std::int64_t freeBytes) {
  MemoryCounters.budget = freeBytes + static_cast<std::int64_t>(MemoryCounters.heapBytes) - MemoryCounters.poolRoom;
}

void SetBudgetFromSystem() {
  std::int64_t available = SystemAvailableBytes();
  const std::int64_t limit = ProcessLimitBytes();
  if (limit > 0 && (available == 0 || limit < available)) available = limit;
  if (available > 0) SetFreeMemory(available);
}

void* MapPages(std::size_t bytes) {
  void* block = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void UnmapPages(void* block, std::size_t bytes) { munmap(block, bytes == 0 ? 1 : bytes); }

void PrefaultAhead(void* block, std::size_t size) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) / page * page;
  if (end > start) Prefaulter::Instance().Queue(start, end - start);
}

}  // namespace platform

void* operator new(std::size_t size) { return platform::CountedAllocate(size); }
void* operator new[](std::size_t size) { return platform::CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return platform::CountedAllocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return platform::CountedAllocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return platform::CountedAllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return platform::CountedAllocateAligned(size, alignment); }
void operator delete(void* block) noexcept { platform::CountedRelease(block); }
void operator delete[](void* block) noexcept { platform::CountedRelease(block); }
void operator delete(void* block, std::size_t) noexcept { platform::CountedRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { platform::CountedRelease(block); }
void operator delete(void* block, std::align_val_t) noexcept { platform::CountedRelease(block); }
void operator delete[](void* block, std::align_val_t) noexcept { platform::CountedRelease(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { platform::CountedRelease(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { platform::CountedRelease(block); }
