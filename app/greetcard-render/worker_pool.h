// Workers of a list run: a number of threads each running the same loop
// until it returns, while the calling thread keeps the progress shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace greetcard::cli {

class WorkerPool {
 public:
  // Runs `work` on `count` threads at once and returns when every one has
  // returned. Meanwhile the calling thread calls `show` after each
  // progressed(), at least every `interval`, and once after every worker
  // has returned.
  void run(unsigned count, const std::function<void()>& work, const std::function<void()>& show,
           std::chrono::milliseconds interval);

  // A worker finished a piece of work: the progress is shown again soon.
  void progressed() { wake_.notify_one(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  unsigned active_ = 0;  // workers still running (under mutex_)
};

}  // namespace greetcard::cli
