#include "core/platform/large_buffer.h"

#include <algorithm>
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
#endif

}  // namespace

void* allocateLarge(std::size_t bytes) {
#ifdef __linux__
  const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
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

}  // namespace greetcard
