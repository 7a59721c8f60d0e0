#include "shard_option.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace greetcard::cli {
namespace {

std::string inQuotes(std::string_view s) {
  std::string out(1, '\'');
  out.append(s);
  out += '\'';
  return out;
}

// A whole number written in decimal digits alone (no sign, no blank).
std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

const std::string kShardForm = "give I/N, shard I (numbered from 0) of N shards, or auto";

// A shard a scheduler's variables give, and which variables gave it.
struct Found {
  std::string source;
  Shard shard;
};

}  // namespace

std::string shardText(const Shard& shard) { return std::to_string(shard.index) + "/" + std::to_string(shard.count); }

Outcome<Shard> parseShard(std::string_view text, const std::string& spelling) {
  const std::string bad = "bad value " + inQuotes(text) + " for " + spelling + "; ";
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) {
    return refusal(bad + kShardForm);
  }
  const auto index = digits(text.substr(0, slash));
  const auto count = digits(text.substr(slash + 1));
  if (!index || !count) return refusal(bad + kShardForm);
  if (*count < 1 || *count > kMaxShards) {
    return refusal(bad + "the number of shards is 1 to " + std::to_string(kMaxShards));
  }
  if (*index >= *count) {
    return refusal(bad + "shards are numbered from 0, so " + std::to_string(*count) + " shards are 0 to " +
                   std::to_string(*count - 1));
  }
  return Shard{static_cast<std::uint32_t>(*index), static_cast<std::uint32_t>(*count)};
}

Outcome<std::uint32_t> parseShardCount(std::string_view text, const std::string& spelling) {
  const auto count = digits(text);
  if (!count || *count < 1 || *count > kMaxShards) {
    return refusal("bad value " + inQuotes(text) + " for " + spelling + "; give a whole number from 1 to " +
                   std::to_string(kMaxShards));
  }
  return static_cast<std::uint32_t>(*count);
}

Outcome<Shard> shardFromEnvironment(std::optional<std::uint32_t> shards, const Environment& environment) {
  const auto get = [&](const char* variable) -> std::optional<std::string> {
    const char* value = environment(variable);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
  const auto notWhole = [](const char* variable, const std::string& value) {
    return refusal("--shard auto: " + std::string(variable) + "=" + inQuotes(value) + " is not a whole number");
  };
  const auto needCount = [](const std::string& source, const char* what) {
    return refusal("--shard auto: " + source + " gives the shard's number but not the number of shards; add --shards N (" +
                   what + ")");
  };
  // A shard of an index and a count, checked.
  const auto shardOf = [](const std::string& source, std::uint64_t index, std::uint64_t count) -> Outcome<Found> {
    if (count < 1 || count > kMaxShards) {
      return refusal("--shard auto: " + source + " gives " + std::to_string(count) + " shards; the number of shards is 1 to " +
                     std::to_string(kMaxShards));
    }
    if (index >= count) {
      return refusal("--shard auto: " + source + " gives shard " + std::to_string(index) + " of " + std::to_string(count) +
                     ", but shards are numbered from 0 to " + std::to_string(count - 1));
    }
    return Found{source, Shard{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(count)}};
  };

  std::vector<Found> found;
  // Kubernetes and AWS Batch give the index alone.
  for (const auto& [variable, what] : {std::pair{kKubernetesIndex, "the Job's completions"},
                                       std::pair{kAwsBatchIndex, "the array job's size"}}) {
    const auto value = get(variable);
    if (!value) continue;
    const auto index = digits(*value);
    if (!index) return notWhole(variable, *value);
    const std::string source = std::string(variable) + "=" + *value;
    if (!shards) return needCount(source, what);
    auto shard = shardOf(source, *index, *shards);
    if (!shard) return shard.failure();
    found.push_back(*shard);
  }
  // Slurm gives the task's id among the array's ids, and their count.
  if (const auto id = get(kSlurmTaskId)) {
    const auto min = get(kSlurmTaskMin);
    const auto step = get(kSlurmTaskStep);
    const auto count = get(kSlurmTaskCount);
    std::string source = std::string(kSlurmTaskId) + "=" + *id;
    const auto idValue = digits(*id);
    if (!idValue) return notWhole(kSlurmTaskId, *id);
    if (!min || !count) {
      return refusal("--shard auto: " + source + " is set but " + (min ? kSlurmTaskCount : kSlurmTaskMin) +
                     " is not; run it as a task of a job array (sbatch --array=0-N), or give --shard I/N");
    }
    const auto minValue = digits(*min);
    const auto countValue = digits(*count);
    const auto stepValue = step ? digits(*step) : std::optional<std::uint64_t>(1);
    if (!minValue) return notWhole(kSlurmTaskMin, *min);
    if (!countValue) return notWhole(kSlurmTaskCount, *count);
    if (!stepValue || *stepValue == 0) return notWhole(kSlurmTaskStep, step.value_or(""));
    source += " (" + std::string(kSlurmTaskMin) + "=" + *min + (step ? ", " + std::string(kSlurmTaskStep) + "=" + *step : "") +
              ", " + kSlurmTaskCount + "=" + *count + ")";
    if (*idValue < *minValue || (*idValue - *minValue) % *stepValue != 0) {
      return refusal("--shard auto: " + source +
                     " is not a task of an evenly stepped array; use --array=0-N or give --shard I/N");
    }
    auto shard = shardOf(source, (*idValue - *minValue) / *stepValue, *countValue);
    if (!shard) return shard.failure();
    if (shards && *shards != shard->shard.count) {
      return refusal("--shard auto: --shards " + std::to_string(*shards) + " disagrees with " + source + ", which gives " +
                     std::to_string(shard->shard.count) + " shards");
    }
    found.push_back(*shard);
  }
  if (found.empty()) {
    return refusal("--shard auto found no scheduler's index: none of " + std::string(kKubernetesIndex) + " (Kubernetes), " +
                   kSlurmTaskId + " (Slurm) or " + kAwsBatchIndex + " (AWS Batch) is set; give --shard I/N");
  }
  for (const Found& other : found) {
    if (other.shard != found.front().shard) {
      return refusal("--shard auto: the schedulers' variables disagree: " + found.front().source + " gives shard " +
                     shardText(found.front().shard) + ", " + other.source + " gives shard " + shardText(other.shard));
    }
  }
  return found.front().shard;
}

}  // namespace greetcard::cli
