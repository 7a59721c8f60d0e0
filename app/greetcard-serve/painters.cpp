#include "painters.h"

#include <algorithm>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace greetcard::serve {

Painters::Painters(unsigned threads, std::size_t queueLimit)
    : filmPainters_(std::max(1u, std::max(1u, threads) / 4)),
      queueLimit_(std::max<std::size_t>(1, queueLimit)),
      filmQueueLimit_(std::max<std::size_t>(1, queueLimit / 4)) {
  threads = std::max(1u, threads);
  threads_.reserve(threads);
  for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { work(); });
}

Painters::~Painters() { finish(); }

bool Painters::submit(Share share, std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    auto& queue = share == Share::Films ? films_ : cards_;
    const std::size_t limit = share == Share::Films ? filmQueueLimit_ : queueLimit_;
    if (finishing_ || queue.size() >= limit) return false;
    queue.push_back(std::move(job));
  }
  // Every painter waits on one condition: a film may be takeable by one
  // painter only, so all are woken and each sees what it may take.
  wake_.notify_all();
  return true;
}

void Painters::work() {
#ifdef __linux__
  // Painters yield the processor to the threads that serve connections, so
  // health checks and cached answers are not kept waiting by paintings.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kPainterNiceness);
#endif
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto filmTakeable = [this] { return !films_.empty() && filmsRunning_ < filmPainters_; };
    wake_.wait(lock, [&] { return !cards_.empty() || filmTakeable() || (finishing_ && films_.empty()); });
    // A film first when its share has room: films are few and cards always
    // have the painters outside the film share.
    const bool film = filmTakeable();
    if (!film && cards_.empty()) return;  // finishing, nothing left
    auto& queue = film ? films_ : cards_;
    std::function<void()> job = std::move(queue.front());
    queue.pop_front();
    ++busy_;
    if (film) ++filmsRunning_;
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes before the painter is counted free
    lock.lock();
    --busy_;
    if (film) {
      --filmsRunning_;
      wake_.notify_all();  // a waiting film may be taken now
    }
  }
}

void Painters::finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t Painters::waiting() const {
  const std::lock_guard lock(mutex_);
  return cards_.size() + films_.size();
}

unsigned Painters::busy() const {
  const std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace greetcard::serve
