// A large working buffer of trivially copyable elements, left uninitialised
// (its user writes every element it reads). Where the system offers it, the
// memory is asked for in huge pages: the first touch of a buffer of many
// megabytes then costs a handful of page faults instead of thousands.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace greetcard {

// Allocates `bytes` (rounded up as the allocator needs), aligned for huge
// pages where they exist; throws std::bad_alloc when it cannot.
void* allocateLarge(std::size_t bytes);
void freeLarge(void* memory) noexcept;

// Memory of its own mapping, in huge pages where the system offers them,
// given back to the system at once by unmapLarge (with the same size). Unlike
// the heap's, such memory never lends huge pages to other allocations that
// later share its range, so a process's peak stays that of what it holds.
void* mapLarge(std::size_t bytes);
void unmapLarge(void* memory, std::size_t bytes) noexcept;

// From this size on an allocation is worth huge pages: a card's canvas (1.5
// MB at 700 x 525) takes one page fault instead of some 360, each of which
// costs microseconds (tens of them on a virtual machine). Below it a huge
// page would stand mostly empty, and the ordinary heap serves.
inline constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

// An allocator for containers whose storage may be large (a canvas' pixels):
// kLargeBytes and more through mapLarge, less from the ordinary heap.
// Which of the two served an allocation follows from its size, so
// deallocate needs no record of it.
template <typename T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    return static_cast<T*>(bytes >= kLargeBytes ? mapLarge(bytes) : ::operator new(bytes));
  }
  void deallocate(T* memory, std::size_t count) noexcept {
    if (count * sizeof(T) >= kLargeBytes) {
      unmapLarge(memory, count * sizeof(T));
    } else {
      ::operator delete(memory);
    }
  }

  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
class LargeBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit LargeBuffer(std::size_t count) : data_(static_cast<T*>(allocateLarge(count * sizeof(T)))) {}
  T* get() const { return data_.get(); }

 private:
  struct Free {
    void operator()(T* memory) const noexcept { freeLarge(memory); }
  };
  std::unique_ptr<T, Free> data_;
};

}  // namespace greetcard
