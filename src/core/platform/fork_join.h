// Threads that are joined when their holder goes out of scope, also when an
// exception leaves it: what the core needs of std::jthread, which some
// standard libraries (emscripten's libc++ for WebAssembly) do not have.
#pragma once

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace greetcard {

class JoinedThreads {
 public:
  JoinedThreads() = default;
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;
  ~JoinedThreads() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  void reserve(std::size_t count) { threads_.reserve(count); }
  // Starts `work()` on a thread of its own.
  template <typename Work>
  void start(Work&& work) {
    threads_.emplace_back(std::forward<Work>(work));
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace greetcard
