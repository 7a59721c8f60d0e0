#include "core/platform/large_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace greetcard {
namespace {

#ifdef __linux__
// The huge page size of x86-64 and most other Linux systems.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundedToHugePages(std::size_t bytes) {
  return (std::max<std::size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
}
#endif

}  // namespace

void* allocateLarge(std::size_t bytes) {
#ifdef __linux__
  const std::size_t rounded = roundedToHugePages(bytes);
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  // Only advice: where huge pages are off, the memory is used as it is.
  madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
#else
  void* memory = std::malloc(std::max<std::size_t>(bytes, 1));
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
#endif
}

void freeLarge(void* memory) noexcept { std::free(memory); }

#ifdef __linux__
void* mapLarge(std::size_t bytes) {
  const std::size_t rounded = roundedToHugePages(bytes);
  if (rounded < bytes || rounded > SIZE_MAX - kHugePage) throw std::bad_alloc();
  // A huge page more than needed, so that an aligned stretch lies inside; the
  // rest is given back at once.
  void* mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = aligned + rounded, mappedEnd = start + rounded + kHugePage;
  if (mappedEnd > end) munmap(reinterpret_cast<void*>(end), mappedEnd - end);
  // Only advice: where huge pages are off, the memory is used as it is.
  madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmapLarge(void* memory, std::size_t bytes) noexcept {
  if (memory != nullptr) munmap(memory, roundedToHugePages(bytes));
}
#else
void* mapLarge(std::size_t bytes) { return allocateLarge(bytes); }
void unmapLarge(void* memory, std::size_t) noexcept { freeLarge(memory); }
#endif

}  // namespace greetcard
