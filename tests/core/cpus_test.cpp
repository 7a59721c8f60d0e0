// The CPUs a process may use: the CPU quota of its cgroups, found through a
// folder made to look like /proc and /sys/fs/cgroup of a machine, a
// container or a batch job, and the worker count under a quota.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "core/platform/cpus.h"

namespace greetcard {
namespace {

namespace fs = std::filesystem;

// A folder under the system's temporary folder, removed when the object goes.
class FakeRoot {
 public:
  FakeRoot() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("greetcard-cpus-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~FakeRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  void put(const std::string& file, const std::string& text) const {
    const fs::path at = path_ / file;
    fs::create_directories(at.parent_path());
    std::ofstream(at) << text;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The mount lines of a cgroup v2 machine and of a v1 one (cpu and cpuacct
// mounted together), as /proc/self/mountinfo shows them.
const std::string kV2Mounts =
    "24 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
    "35 24 0:30 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kV1Mounts =
    "24 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
    "36 35 0:31 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:12 - cgroup cgroup rw,cpu,cpuacct\n"
    "37 35 0:32 / /sys/fs/cgroup/memory rw,nosuid shared:13 - cgroup cgroup rw,memory\n";

struct QuotaCase {
  const char* label;
  std::string mountinfo;
  std::string cgroup;                        // /proc/self/cgroup
  std::map<std::string, std::string> files;  // the cgroup files, by path under the root
  std::optional<double> limit;
};
void PrintTo(const QuotaCase& c, std::ostream* os) { *os << c.label; }

class CgroupQuota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupQuota, IsTheSmallestOnTheWayUp) {
  const QuotaCase& c = GetParam();
  FakeRoot root;
  root.put("proc/self/mountinfo", c.mountinfo);
  root.put("proc/self/cgroup", c.cgroup);
  for (const auto& [file, text] : c.files) root.put(file, text);
  EXPECT_EQ(cgroupCpuLimit(root.path()), c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, CgroupQuota,
    ::testing::Values(
        QuotaCase{"v2_no_quota", kV2Mounts, "0::/user.slice\n",
                  {{"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}}, std::nullopt},
        QuotaCase{"v2_quota_of_the_own_cgroup", kV2Mounts, "0::/kubepods/pod1/c1\n",
                  {{"sys/fs/cgroup/kubepods/pod1/c1/cpu.max", "150000 100000\n"},
                   {"sys/fs/cgroup/kubepods/pod1/cpu.max", "max 100000\n"}},
                  1.5},
        QuotaCase{"v2_smaller_quota_above", kV2Mounts, "0::/slurm/job7/step0\n",
                  {{"sys/fs/cgroup/slurm/job7/step0/cpu.max", "400000 100000\n"},
                   {"sys/fs/cgroup/slurm/job7/cpu.max", "200000 100000\n"},
                   {"sys/fs/cgroup/slurm/cpu.max", "max 100000\n"}},
                  2.0},
        // A container with its own cgroup namespace sees "0::/" and its
        // cgroup at the mount's top.
        QuotaCase{"v2_container_namespace", kV2Mounts, "0::/\n", {{"sys/fs/cgroup/cpu.max", "50000 100000\n"}}, 0.5},
        // Without a namespace the path names a cgroup the mount does not show.
        QuotaCase{"v2_container_without_namespace", kV2Mounts, "0::/docker/abc\n",
                  {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}}, 3.0},
        QuotaCase{"v2_files_missing", kV2Mounts, "0::/a\n", {}, std::nullopt},
        QuotaCase{"v2_unreadable_numbers", kV2Mounts, "0::/a\n", {{"sys/fs/cgroup/a/cpu.max", "lots 100000\n"}},
                  std::nullopt},
        QuotaCase{"v1_no_quota", kV1Mounts, "5:memory:/x\n4:cpu,cpuacct:/x\n",
                  {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
                   {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
                  std::nullopt},
        QuotaCase{"v1_quota", kV1Mounts, "5:memory:/x\n4:cpu,cpuacct:/x/y\n",
                  {{"sys/fs/cgroup/cpu,cpuacct/x/y/cpu.cfs_quota_us", "250000\n"},
                   {"sys/fs/cgroup/cpu,cpuacct/x/y/cpu.cfs_period_us", "100000\n"},
                   {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
                   {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
                  2.5},
        // A v1 container: the mount shows the container's part of the
        // hierarchy, its root field the cgroup's path.
        QuotaCase{"v1_container_mount_root",
                  "36 35 0:31 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n",
                  "4:cpu,cpuacct:/docker/abc\n",
                  {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"},
                   {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
                  1.0},
        QuotaCase{"no_cgroup_files", "", "", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

struct WithinCase {
  unsigned affinity;
  std::optional<double> limit;
  unsigned cpus;
};

TEST(CpusWithin, TheQuotaRoundedUpNeverMoreThanTheAffinityAtLeastOne) {
  const WithinCase cases[] = {
      {8, std::nullopt, 8}, {8, 2.0, 2}, {8, 1.5, 2}, {8, 0.1, 1}, {2, 16.0, 2}, {0, std::nullopt, 1}, {4, 4.0, 4},
  };
  for (const WithinCase& c : cases) {
    EXPECT_EQ(cpusWithin(c.affinity, c.limit), c.cpus)
        << "affinity " << c.affinity << ", quota " << (c.limit ? std::to_string(*c.limit) : "none");
  }
}

// The affinity mask counts, not the machine: a thread kept to one CPU (as
// `taskset -c 0` or a batch job's binding would keep it) is told one.
TEST(UsableCpus, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  const unsigned all = usableCpus();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&before)));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = usableCpus();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
}  // namespace greetcard
