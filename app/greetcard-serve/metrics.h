// The service's counters, shown at /metrics in Prometheus' text format:
// requests by status, the time requests take by route and the time
// paintings take (histograms; pictures and films apart), the painters'
// queue, the cache's hits and misses, and the process's own (process_*: CPU
// time, memory, file descriptors, start time, as Prometheus' clients name
// them).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

  // Upper bounds of the request-time buckets, in seconds (+Inf follows).
  static constexpr std::array<double, 12> kRequestBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                             0.1,   0.25,   0.5,   1,    2.5,   10};
  // The routes requests are timed by (routeLabel); another counts as "problem".
  static constexpr std::array<std::string_view, 13> kRoutes = {
      "home", "recipient", "card", "film", "preview", "recipe", "check", "static", "health", "ready", "metrics",
      "redirect", "problem"};

  void countRequest(int status);
  // A request of `route` answered in `seconds`, from its first byte read to
  // its last byte written.
  void observeRequest(std::string_view route, double seconds);
  void observeRender(double seconds, bool film);
  std::uint64_t requests(int status) const;

  // The whole exposition, every metric with its HELP and TYPE lines.
  std::string text(const Gauges& gauges) const;

 private:
  static constexpr int kFirstStatus = 100;
  static constexpr int kLastStatus = 599;
  template <std::size_t Buckets>
  struct Histogram {
    std::array<std::atomic<std::uint64_t>, Buckets> buckets{};  // counts per bucket, not cumulative
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> sumMicroseconds{0};
  };
  using RenderHistogram = Histogram<kRenderBuckets.size()>;
  using RequestHistogram = Histogram<kRequestBuckets.size()>;
  std::array<std::atomic<std::uint64_t>, kLastStatus - kFirstStatus + 1> byStatus_{};
  RenderHistogram pictures_;
  RenderHistogram films_;
  std::array<RequestHistogram, kRoutes.size()> byRoute_{};
};

}  // namespace greetcard::serve
