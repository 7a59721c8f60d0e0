// A large working buffer of trivially copyable elements, left uninitialised
// (its user writes every element it reads). Where the system offers it, the
// memory is asked for in huge pages: the first touch of a buffer of many
// megabytes then costs a handful of page faults instead of thousands.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace greetcard {

// Allocates `bytes` (rounded up as the allocator needs), aligned for huge
// pages where they exist; throws std::bad_alloc when it cannot.
void* allocateLarge(std::size_t bytes);
void freeLarge(void* memory) noexcept;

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
