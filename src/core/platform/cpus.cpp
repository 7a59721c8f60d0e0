#include "core/platform/cpus.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace greetcard {
namespace {

namespace fs = std::filesystem;

// The first line of a small file, or nullopt when it cannot be read.
std::optional<std::string> firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// A whole number of a cgroup file (a quota or a period in microseconds, -1
// for no quota), as a double; read as a whole number because not every
// standard library reads a double with from_chars.
std::optional<double> number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

// The quota a cgroup folder sets, in CPUs; nullopt when it sets none (or the
// files are missing or unreadable).
std::optional<double> quotaIn(const fs::path& folder, bool v2) {
  std::optional<double> quota, period;
  if (v2) {
    // "max 100000" (no quota) or "150000 100000".
    const auto line = firstLine(folder / "cpu.max");
    if (!line) return std::nullopt;
    std::istringstream words(*line);
    std::string first, second;
    words >> first >> second;
    if (first == "max") return std::nullopt;
    quota = number(first);
    period = number(second);
  } else {
    const auto quotaLine = firstLine(folder / "cpu.cfs_quota_us");
    const auto periodLine = firstLine(folder / "cpu.cfs_period_us");
    if (!quotaLine || !periodLine) return std::nullopt;
    quota = number(*quotaLine);  // -1: no quota
    period = number(*periodLine);
  }
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return *quota / *period;
}

// Splits on one character.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool listHas(std::string_view commaList, std::string_view word) {
  for (const std::string_view item : split(commaList, ',')) {
    if (item == word) return true;
  }
  return false;
}

// A cgroup hierarchy that holds the CPU controller: where it is mounted, the
// part of the hierarchy the mount shows, and the process's cgroup in it.
struct Hierarchy {
  bool v2 = false;
  std::string mountPoint;
  std::string mountRoot;
  std::string cgroup;
};

// The process's cgroup in the v2 hierarchy and in the v1 one of the CPU
// controller, from /proc/self/cgroup ("0::/path", "4:cpu,cpuacct:/path").
void readCgroups(const fs::path& root, std::optional<std::string>& v2, std::optional<std::string>& v1) {
  std::ifstream in(root / "proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      v2 = path;
    } else if (listHas(controllers, "cpu")) {
      v1 = path;
    }
  }
}

// The hierarchies mounted, from /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT
// MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS".
std::vector<Hierarchy> readMounts(const fs::path& root) {
  std::vector<Hierarchy> mounts;
  std::ifstream in(root / "proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 2) continue;
    const std::string& type = *(dash + 1);
    const std::string superOptions = fields.end() - dash >= 4 ? *(dash + 3) : std::string();
    if (type == "cgroup2") {
      mounts.push_back({true, fields[4], fields[3], {}});
    } else if (type == "cgroup" && listHas(superOptions, "cpu")) {
      mounts.push_back({false, fields[4], fields[3], {}});
    }
  }
  return mounts;
}

// The smallest quota from the process's cgroup up to the mount's top.
std::optional<double> quotaAlong(const fs::path& root, const Hierarchy& h) {
  const fs::path top = root / fs::path(h.mountPoint).relative_path();
  // The cgroup's path is one in the whole hierarchy; the mount may show only
  // a part of it (a container sees its own cgroup as the top).
  fs::path relative;
  const std::string_view cgroup = h.cgroup;
  if (h.mountRoot == "/") {
    relative = fs::path(cgroup).relative_path();
  } else if (cgroup.starts_with(h.mountRoot) &&
             (cgroup.size() == h.mountRoot.size() || cgroup[h.mountRoot.size()] == '/')) {
    relative = fs::path(cgroup.substr(h.mountRoot.size())).relative_path();
  }
  fs::path folder = top / relative;
  std::error_code error;
  if (relative.empty() || !fs::is_directory(folder, error)) {
    // A cgroup namespace, or a mount of another part: the mount's top is the
    // process's cgroup.
    folder = top;
    relative.clear();
  }
  std::optional<double> smallest;
  for (auto levels = std::distance(relative.begin(), relative.end());; --levels) {
    if (const auto quota = quotaIn(folder, h.v2); quota && (!smallest || *quota < *smallest)) smallest = quota;
    if (levels <= 0) break;
    folder = folder.parent_path();
  }
  return smallest;
}

unsigned affinityCpus() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> cgroupCpuLimit(const fs::path& root) {
  std::optional<std::string> v2, v1;
  readCgroups(root, v2, v1);
  std::optional<double> smallest;
  for (Hierarchy& h : readMounts(root)) {
    const std::optional<std::string>& cgroup = h.v2 ? v2 : v1;
    if (!cgroup) continue;
    h.cgroup = *cgroup;
    if (const auto quota = quotaAlong(root, h); quota && (!smallest || *quota < *smallest)) smallest = quota;
  }
  return smallest;
}

unsigned cpusWithin(unsigned affinity, std::optional<double> limit) {
  unsigned cpus = std::max(1u, affinity);
  if (limit && *limit > 0) {
    const double rounded = std::ceil(*limit);
    if (rounded < cpus) cpus = std::max(1u, static_cast<unsigned>(rounded));
  }
  return cpus;
}

unsigned usableCpus() { return cpusWithin(affinityCpus(), cgroupCpuLimit()); }

}  // namespace greetcard
