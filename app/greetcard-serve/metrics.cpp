#include "metrics.h"

#include <charconv>
#include <cmath>

namespace greetcard::serve {
namespace {

std::string number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string header(const std::string& metric, const char* type, const char* help) {
  return "# HELP " + metric + " " + help + "\n# TYPE " + metric + " " + type + "\n";
}

}  // namespace

void Metrics::countRequest(int status) {
  if (status >= kFirstStatus && status <= kLastStatus) ++byStatus_[static_cast<std::size_t>(status - kFirstStatus)];
}

std::uint64_t Metrics::requests(int status) const {
  if (status < kFirstStatus || status > kLastStatus) return 0;
  return byStatus_[static_cast<std::size_t>(status - kFirstStatus)];
}

void Metrics::observeRender(double seconds, bool film) {
  Histogram& histogram = film ? films_ : pictures_;
  std::size_t bucket = 0;
  while (bucket < kRenderBuckets.size() && seconds > kRenderBuckets[bucket]) ++bucket;
  if (bucket < kRenderBuckets.size()) ++histogram.buckets[bucket];
  ++histogram.count;
  histogram.sumMicroseconds += static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * 1e6));
}

std::string Metrics::text(const Gauges& gauges) const {
  std::string out = header("greetcard_http_requests_total", "counter", "Requests answered, by HTTP status.");
  for (int status = kFirstStatus; status <= kLastStatus; ++status) {
    const std::uint64_t count = requests(status);
    if (count > 0) {
      out += "greetcard_http_requests_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
  }
  out += header("greetcard_render_seconds", "histogram", "Time to paint and encode a card or a film.");
  for (const auto& [kind, histogram] : {std::pair{"picture", &pictures_}, std::pair{"film", &films_}}) {
    std::uint64_t cumulative = 0;
    for (std::size_t k = 0; k < kRenderBuckets.size(); ++k) {
      cumulative += histogram->buckets[k];
      out += "greetcard_render_seconds_bucket{kind=\"" + std::string(kind) + "\",le=\"" + number(kRenderBuckets[k]) +
             "\"} " + std::to_string(cumulative) + "\n";
    }
    const std::string labels = "{kind=\"" + std::string(kind) + "\"}";
    out += "greetcard_render_seconds_bucket{kind=\"" + std::string(kind) + "\",le=\"+Inf\"} " +
           std::to_string(histogram->count) + "\n";
    out += "greetcard_render_seconds_sum" + labels + " " + number(static_cast<double>(histogram->sumMicroseconds) / 1e6) +
           "\n";
    out += "greetcard_render_seconds_count" + labels + " " + std::to_string(histogram->count) + "\n";
  }
  const auto gauge = [&out](const char* metric, const char* type, const char* help, const std::string& value) {
    out += header(metric, type, help) + metric + " " + value + "\n";
  };
  gauge("greetcard_paint_queue_length", "gauge", "Paintings waiting for a painter.", std::to_string(gauges.queueLength));
  gauge("greetcard_painters_busy", "gauge", "Painters at work.", std::to_string(gauges.paintersBusy));
  gauge("greetcard_painters", "gauge", "Painters in the pool.", std::to_string(gauges.painters));
  gauge("greetcard_cache_hits_total", "counter", "Answers found in the cache.", std::to_string(gauges.cacheHits));
  gauge("greetcard_cache_misses_total", "counter", "Answers not found in the cache.", std::to_string(gauges.cacheMisses));
  gauge("greetcard_cache_bytes", "gauge", "Bytes the cache holds.", std::to_string(gauges.cacheBytes));
  gauge("greetcard_cache_entries", "gauge", "Answers the cache holds.", std::to_string(gauges.cacheEntries));
  gauge("greetcard_cache_capacity_bytes", "gauge", "The cache's budget.", std::to_string(gauges.cacheCapacity));
  gauge("greetcard_art_paintings_total", "counter",
        "Arts painted; a card of a name whose seed's art was kept costs none.", std::to_string(gauges.artPaintings));
  gauge("greetcard_art_bytes", "gauge", "Bytes of the arts kept for names that share a seed.",
        std::to_string(gauges.artBytes));
  gauge("greetcard_art_capacity_bytes", "gauge", "The arts' share of the cache's budget.",
        std::to_string(gauges.artCapacity));
  gauge("greetcard_ready", "gauge", "1 while the service takes requests, 0 once it is stopping.",
        gauges.ready ? "1" : "0");
  return out;
}

}  // namespace greetcard::serve
