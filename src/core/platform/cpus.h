// How many CPUs this process may use: the one place that answers it, for the
// default number of workers of every program.
//
// A machine's CPU count says little inside a container or a batch job: a
// Kubernetes pod, a Slurm task or `taskset` gives a process a few of the
// machine's CPUs (its affinity mask), and a container's CPU limit gives it a
// share of their time (the cgroup's CPU quota). A program that starts one
// worker per CPU of the machine there runs many more threads than it gets
// time for, and is throttled.
#pragma once

#include <filesystem>
#include <optional>

namespace greetcard {

// The CPUs this process may use: those of its affinity mask, fewer when the
// CPU quota of its cgroup (or of one above it) allows less time; at least 1.
unsigned usableCpus();

// The CPU time the cgroups of this process allow, in CPUs (1.5: one and a
// half CPUs' worth of time every period), or nullopt when none sets a quota.
// cgroup v2 `cpu.max` ("QUOTA PERIOD", or "max PERIOD"), or cgroup v1
// `cpu.cfs_quota_us` over `cpu.cfs_period_us` (-1: no quota), of the
// process's own cgroup and every cgroup above it up to where the hierarchy is
// mounted; the smallest quota wins. The cgroups are found through
// /proc/self/cgroup and /proc/self/mountinfo under `root` (tests give a
// folder made to look like one).
std::optional<double> cgroupCpuLimit(const std::filesystem::path& root = "/");

// The CPUs of an affinity mask of `affinity` CPUs under a quota of `limit`
// CPUs: the quota rounded up (a quota of 1.5 CPUs keeps two workers busy
// half the time rather than leaving half a CPU unused), never more than the
// affinity, at least 1.
unsigned cpusWithin(unsigned affinity, std::optional<double> limit);

}  // namespace greetcard
