// The painting pool: a few threads that paint and encode cards, apart from
// the threads that serve connections. Work waits in a bounded queue; when
// the queue is full, work is refused at once (the server answers 503), never
// left to pile up. Films, some 60 times a card's work, have a share of their
// own: at most filmPainters() of the threads paint films at a time, so the
// others are always there for cards, and films wait in a queue of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace greetcard::serve {

class Painters {
 public:
  enum class Share { Cards, Films };
  // The painters' niceness (Linux): below the threads that serve connections.
  static constexpr int kPainterNiceness = 5;

  // `threads` painters (at least 1); at most `queueLimit` cards wait (at
  // least 1), and at most filmQueueLimit() films.
  Painters(unsigned threads, std::size_t queueLimit);
  // Finishes the work that waits, then ends the threads.
  ~Painters();
  Painters(const Painters&) = delete;
  Painters& operator=(const Painters&) = delete;

  // Queues `job` in its share; false (and the job dropped) when that share's
  // queue is full or the pool is finishing.
  bool submit(Share share, std::function<void()> job);

  // Takes no more work; the work that waits and runs is done, then the
  // threads end. Called again it only waits.
  void finish();

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  unsigned filmPainters() const { return filmPainters_; }
  std::size_t queueLimit() const { return queueLimit_; }
  std::size_t filmQueueLimit() const { return filmQueueLimit_; }
  // Jobs waiting, and painters at work, now.
  std::size_t waiting() const;
  unsigned busy() const;

 private:
  void work();

  const unsigned filmPainters_;
  const std::size_t queueLimit_;
  const std::size_t filmQueueLimit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> cards_;
  std::deque<std::function<void()>> films_;
  unsigned busy_ = 0;
  unsigned filmsRunning_ = 0;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace greetcard::serve
