// The one way the card's code splits a piece of work over threads and waits
// for it: the art's rows, the pictures of the picture check, a list's
// workers. Joined also when an exception leaves the caller's part, and
// without std::jthread, which some standard libraries (emscripten's libc++
// for WebAssembly) do not have.
#pragma once

#include <thread>
#include <vector>

namespace greetcard {

// Runs work(part) for every part from 0 to count - 1 at once: part 0 on the
// calling thread, each other part on a thread of its own. Returns when every
// part has returned.
template <typename Work>
void forkJoin(unsigned count, const Work& work) {
  struct Joined {
    std::vector<std::thread> threads;
    ~Joined() {
      for (std::thread& thread : threads) thread.join();
    }
  } others;
  if (count > 1) others.threads.reserve(count - 1);
  for (unsigned part = 1; part < count; ++part) others.threads.emplace_back([&work, part] { work(part); });
  if (count > 0) work(0u);
}

}  // namespace greetcard
