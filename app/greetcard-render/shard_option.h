// Which shard of a list this run renders: --shard I/N as given, or --shard
// auto, from the environment a scheduler gives each task of an array job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "card/failure.h"
#include "core/seeding/shard.h"

namespace greetcard::cli {

// --shard's word for a shard taken from the scheduler.
inline constexpr std::string_view kShardAuto = "auto";

// "I/N": shard I (from 0) of N, 1 <= N <= kMaxShards, I < N, written in
// decimal digits. Anything else is refused with what is wrong; `spelling` is
// the option as given.
Outcome<Shard> parseShard(std::string_view text, const std::string& spelling);

// The number of shards of --shards: 1 to kMaxShards.
Outcome<std::uint32_t> parseShardCount(std::string_view text, const std::string& spelling);

// The variables schedulers give each task of an array job, read by --shard auto:
// - Kubernetes Indexed Job: JOB_COMPLETION_INDEX (the count is --shards N,
//   the Job's completions);
// - Slurm job array: SLURM_ARRAY_TASK_ID, counted from SLURM_ARRAY_TASK_MIN in
//   steps of SLURM_ARRAY_TASK_STEP (1 when unset), of SLURM_ARRAY_TASK_COUNT;
// - AWS Batch array job: AWS_BATCH_JOB_ARRAY_INDEX (the count is --shards N).
inline constexpr const char* kKubernetesIndex = "JOB_COMPLETION_INDEX";
inline constexpr const char* kSlurmTaskId = "SLURM_ARRAY_TASK_ID";
inline constexpr const char* kSlurmTaskMin = "SLURM_ARRAY_TASK_MIN";
inline constexpr const char* kSlurmTaskStep = "SLURM_ARRAY_TASK_STEP";
inline constexpr const char* kSlurmTaskCount = "SLURM_ARRAY_TASK_COUNT";
inline constexpr const char* kAwsBatchIndex = "AWS_BATCH_JOB_ARRAY_INDEX";

// Looks a variable up: its value, or null when it is not set.
using Environment = std::function<const char*(const char* variable)>;

// The shard of --shard auto: from the variables that are set (an empty one
// counts as not set), with `shards` (--shards) as the count where the
// scheduler gives none and as a check where it does. Refused, saying why and
// what to give instead, when no scheduler's variable is set, a value is not
// a whole number or out of its range, the count is missing, or two sources
// disagree.
Outcome<Shard> shardFromEnvironment(std::optional<std::uint32_t> shards, const Environment& environment);

// "2/4".
std::string shardText(const Shard& shard);

}  // namespace greetcard::cli
