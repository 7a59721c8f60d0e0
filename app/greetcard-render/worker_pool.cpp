#include "worker_pool.h"

#include "core/platform/fork_join.h"

namespace greetcard::cli {

void WorkerPool::run(unsigned count, const std::function<void()>& work, const std::function<void()>& show,
                     std::chrono::milliseconds interval) {
  {
    const std::lock_guard lock(mutex_);
    active_ = count;
  }
  // Part 0, on the calling thread, shows the progress until the workers,
  // the other parts, have all returned.
  forkJoin(count + 1, [&](unsigned part) {
    if (part > 0) {
      work();
      {
        const std::lock_guard lock(mutex_);
        --active_;
      }
      wake_.notify_one();
      return;
    }
    // The last showing comes after every worker has returned, so that it
    // tells the run's final counts.
    std::unique_lock lock(mutex_);
    for (bool last = active_ == 0; !last;) {
      wake_.wait_for(lock, interval);
      last = active_ == 0;
      lock.unlock();
      show();
      lock.lock();
    }
  });
}

}  // namespace greetcard::cli
