#include "worker_pool.h"

#include <thread>
#include <vector>

namespace greetcard::cli {

void WorkerPool::run(unsigned count, const std::function<void()>& work, const std::function<void()>& show,
                     std::chrono::milliseconds interval) {
  {
    const std::lock_guard lock(mutex_);
    active_ = count;
  }
  std::vector<std::jthread> workers;
  workers.reserve(count);
  for (unsigned k = 0; k < count; ++k) {
    workers.emplace_back([this, &work] {
      work();
      {
        const std::lock_guard lock(mutex_);
        --active_;
      }
      wake_.notify_one();
    });
  }
  std::unique_lock lock(mutex_);
  while (active_ > 0) {
    wake_.wait_for(lock, interval);
    lock.unlock();
    show();
    lock.lock();
  }
}

}  // namespace greetcard::cli
