#include "platform/memory.hpp"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace platform {
namespace {

std::size_t heapBytes = 0;
std::int64_t budget = std::int64_t{1} << 31;

void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  heapBytes += malloc_usable_size(block);
  return block;
}

void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (block == nullptr) throw std::bad_alloc();
  heapBytes += malloc_usable_size(block);
  return block;
}

void CountedRelease(void* block) noexcept {
  if (block == nullptr) return;
  heapBytes -= malloc_usable_size(block);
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

}  // namespace

std::size_t HeapBytesInUse() { return heapBytes; }

std::int64_t FreeMemory() { return budget - static_cast<std::int64_t>(heapBytes); }

void SetFreeMemory(std::int64_t freeBytes) { budget = freeBytes + static_cast<std::int64_t>(heapBytes); }

void SetBudgetFromSystem() {
  std::int64_t available = SystemAvailableBytes();
  const std::int64_t limit = ProcessLimitBytes();
  if (limit > 0 && (available == 0 || limit < available)) available = limit;
  if (available > 0) SetFreeMemory(available);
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
