// The service's counters, shown at /metrics in Prometheus' text format:
// requests by status, the time paintings take (a histogram, pictures and
// films apart), the painters' queue and the cache's hits and misses.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace greetcard::serve {

// What the rest of the service is doing, read when /metrics is asked for.
struct Gauges {
  std::size_t queueLength = 0;  // paintings waiting
  unsigned paintersBusy = 0;
  unsigned painters = 0;
  std::uint64_t cacheHits = 0;
  std::uint64_t cacheMisses = 0;
  std::size_t cacheBytes = 0;
  std::size_t cacheEntries = 0;
  std::size_t cacheCapacity = 0;
  std::size_t artPaintings = 0;  // arts painted (a card whose art was kept costs none)
  std::size_t artBytes = 0;      // bytes of the arts kept now
  std::size_t artCapacity = 0;   // the most they may take
  bool ready = true;
};

class Metrics {
 public:
  // Upper bounds of the render-time buckets, in seconds (+Inf follows).
  static constexpr std::array<double, 11> kRenderBuckets = {0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};

  void countRequest(int status);
  void observeRender(double seconds, bool film);
  std::uint64_t requests(int status) const;

  // The whole exposition, every metric with its HELP and TYPE lines.
  std::string text(const Gauges& gauges) const;

 private:
  static constexpr int kFirstStatus = 100;
  static constexpr int kLastStatus = 599;
  struct Histogram {
    std::array<std::atomic<std::uint64_t>, kRenderBuckets.size()> buckets{};  // counts per bucket, not cumulative
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> sumMicroseconds{0};
  };
  std::array<std::atomic<std::uint64_t>, kLastStatus - kFirstStatus + 1> byStatus_{};
  Histogram pictures_;
  Histogram films_;
};

}  // namespace greetcard::serve
