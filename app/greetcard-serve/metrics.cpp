/*
 * Turns the service's counters into Prometheus' text format. Statuses are counted in a fixed
 * array, request times go into one histogram per route and paint times into one for pictures and
 * one for films. Each histogram keeps counts per bucket, a total count and a sum in whole
 * microseconds, all atomics, so recording takes no lock. text() reads these, writes only the
 * statuses seen, turns the buckets into the cumulative "le" series, adds the gauges its caller
 * passes in, and ends with the process's figures, read afresh from /proc on every call.
 */
#include "metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "card/json.h"

namespace greetcard::serve {
namespace {

// Every metric's block opens with these two lines, for gauges and histograms alike.
std::string header(const std::string& metric, const char* type, const char* help) {
  return "# HELP " + metric + " " + help + "\n# TYPE " + metric + " " + type + "\n";
}

// A time counts in the first bucket whose bound is at least that time, since `>` passes over a
// bound only when the time is strictly above it. With kRequestBuckets, 0.003 s passes 0.001 and
// 0.0025 and lands in index 2 (0.005), and exactly 0.005 lands there too.
template <typename Histogram, std::size_t N>
void observe(Histogram& histogram, const std::array<double, N>& bounds, double seconds) {
  std::size_t bucket = 0;
  while (bucket < bounds.size() && seconds > bounds[bucket]) ++bucket;
  // A time above the last bound falls in no bucket and counts only in `count`, which the +Inf line
  // reports.
  if (bucket < bounds.size()) ++histogram.buckets[bucket];
  ++histogram.count;
  // Negative times add nothing to the sum, and the rest are rounded to whole microseconds: 0.0123
  // s adds 12300.
  histogram.sumMicroseconds += static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * 1e6));
}

// The lines of one labelled series of a histogram.
template <typename Histogram, std::size_t N>
std::string histogramLines(const std::string& metric, const std::string& label, const Histogram& histogram,
                           const std::array<double, N>& bounds) {
  std::string out;
  std::uint64_t cumulative = 0;
  // The stored buckets are not cumulative, so they are added up here to give each le line every
  // observation at or under its bound: stored counts 2, 0, 3 print as 2, 2, 5.
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    cumulative += histogram.buckets[k];
    out += metric + "_bucket{" + label + ",le=\"" + shortestNumber(bounds[k]) + "\"} " + std::to_string(cumulative) + "\n";
  }
  out += metric + "_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(histogram.count) + "\n";
  // The microsecond sum goes back to seconds for the exposition.
  out += metric + "_sum{" + label + "} " + shortestNumber(static_cast<double>(histogram.sumMicroseconds) / 1e6) + "\n";
  out += metric + "_count{" + label + "} " + std::to_string(histogram.count) + "\n";
  return out;
}

// The process's own figures, as Prometheus' client libraries name them, from
// /proc (Linux); those that cannot be read are left out.
std::string processText() {
  std::string out;
  const auto gauge = [&out](const char* metric, const char* type, const char* help, double value) {
    out += header(metric, type, help) + metric + " " + shortestNumber(value) + "\n";
  };
  // Clock ticks per second turn utime, stime and starttime into seconds. The page size is needed
  // because rss is counted in pages.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double pageBytes = static_cast<double>(::sysconf(_SC_PAGESIZE));
  std::ifstream statFile("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which is in parentheses and may
  // hold blanks: utime is field 14, stime 15, starttime 22, vsize 23, rss 24.
  const std::size_t close = stat.rfind(')');
  // The `ticks > 0` test drops the CPU and start figures when sysconf fails. The offset close + 2
  // skips ") " to reach field 3, the state.
  if (close != std::string::npos && close + 2 < stat.size() && ticks > 0) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> field;  // field[k] is stat's field k + 3
    for (std::string value; fields >> value;) field.push_back(value);
    const auto at = [&field](std::size_t statField) { return std::atof(field[statField - 3].c_str()); };
    // Fields 3 to 24 are 22 values, the fewest that reach rss.
    if (field.size() >= 24 - 2) {
      gauge("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.",
            (at(14) + at(15)) / ticks);
      gauge("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.", at(23));
      gauge("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", at(24) * pageBytes);
      // btime is the boot time in seconds since the epoch and starttime is in ticks since boot. So
      // btime 1000 with starttime 500 at 100 ticks a second gives 1005.
      std::ifstream machine("/proc/stat");
      for (std::string line; std::getline(machine, line);) {
        if (line.starts_with("btime ")) {
          gauge("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.",
                std::atof(line.c_str() + 6) + at(22) / ticks);
        }
      }
    }
  }
  std::error_code error;
  std::size_t descriptors = 0;
  // An error at any step ends the count and leaves process_open_fds out, rather than printing a
  // partial count.
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
    ++descriptors;
  }
  if (!error) {
    gauge("process_open_fds", "gauge", "Number of open file descriptors.", static_cast<double>(descriptors));
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    // The soft limit is the one reported, which main raises to the hard limit at start.
    gauge("process_max_fds", "gauge", "Maximum number of open file descriptors.", static_cast<double>(limit.rlim_cur));
  }
  return out;
}

}  // namespace

void Metrics::observeRequest(std::string_view route, double seconds) {
  // A route not in kRoutes is timed as "problem", the last entry. Since "problem" is itself in the
  // list, it lands in the same place.
  std::size_t index = kRoutes.size() - 1;  // "problem"
  for (std::size_t k = 0; k < kRoutes.size(); ++k) {
    if (kRoutes[k] == route) index = k;
  }
  observe(byRoute_[index], kRequestBuckets, seconds);
}

void Metrics::countRequest(int status) {
  // A status outside 100 to 599 is not counted. Inside that range, the index is the status less
  // 100, so 404 goes to index 304.
  if (status >= kFirstStatus && status <= kLastStatus) ++byStatus_[static_cast<std::size_t>(status - kFirstStatus)];
}

std::uint64_t Metrics::requests(int status) const {
  // Out-of-range statuses read as 0, matching what countRequest keeps.
  if (status < kFirstStatus || status > kLastStatus) return 0;
  return byStatus_[static_cast<std::size_t>(status - kFirstStatus)];
}

void Metrics::observeRender(double seconds, bool film) {
  observe(film ? films_ : pictures_, kRenderBuckets, seconds);
}

std::string Metrics::text(const Gauges& gauges) const {
  std::string out = header("greetcard_http_requests_total", "counter", "Requests answered, by HTTP status.");
  for (int status = kFirstStatus; status <= kLastStatus; ++status) {
    const std::uint64_t count = requests(status);
    // Statuses never answered are left out, so a fresh server prints only this metric's HELP and
    // TYPE lines.
    if (count > 0) {
      out += "greetcard_http_requests_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
    }
  }
  out += header("greetcard_http_request_duration_seconds", "histogram",
                "Time from a request's first byte read to its answer's last byte written, by route.");
  // Every route is written, even with zero counts, so each series exists from the start.
  for (std::size_t k = 0; k < kRoutes.size(); ++k) {
    out += histogramLines("greetcard_http_request_duration_seconds", "route=\"" + std::string(kRoutes[k]) + "\"",
                          byRoute_[k], kRequestBuckets);
  }
  out += header("greetcard_render_seconds", "histogram", "Time to paint and encode a card or a film.");
  out += histogramLines("greetcard_render_seconds", "kind=\"picture\"", pictures_, kRenderBuckets);
  out += histogramLines("greetcard_render_seconds", "kind=\"film\"", films_, kRenderBuckets);
  // Values arrive already formatted, so integer counters print exactly, with no trip through
  // double.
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
  // The process figures come last, each with its own HELP and TYPE.
  out += processText();
  return out;
}

}  // namespace greetcard::serve
