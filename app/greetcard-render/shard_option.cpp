/*
 * Works out which shard of a list this run takes. parseShard and parseShardCount check the text of
 * --shard I/N and --shards. shardFromEnvironment asks each scheduler's reader for a shard through
 * the injected Environment lookup: fromIndex for Kubernetes and AWS Batch, fromSlurm for Slurm. A
 * reader gives nothing when its variable is unset, a Found when it resolves a shard, or a refusal;
 * every number it reads passes through shardOf, which keeps the range rules. All shards found must
 * be equal, and refusals quote the variables and values that led to them.
 */
#include "shard_option.h"

#include <vector>

#include "command-line/arguments.h"
#include "core/platform/in_quotes.h"
#include "core/platform/whole_number.h"

namespace greetcard::cli {
namespace {

// The reason given whenever the text does not split into two whole numbers around one slash.
const std::string kShardForm = "give I/N, shard I (numbered from 0) of N shards, or auto";

// A shard a scheduler's variables give, and which variables gave it.
struct Found {
  // The variables and values that gave the shard, such as "JOB_COMPLETION_INDEX=3", quoted when
  // two sources disagree.
  std::string source;
  Shard shard;
};

Failure autoRefusal(const std::string& why) { return refusal("--shard auto: " + why); }

// A variable's value; none when it is not set, or set empty.
std::optional<std::string> valueOf(const Environment& environment, const char* variable) {
  const char* value = environment(variable);
  // A variable exported blank counts as unset, so it is not treated as a source.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A variable's value as a whole number, at least `low`.
Outcome<std::uint64_t> wholeOf(const char* variable, const std::string& value, std::uint64_t low = 0) {
  if (const auto number = wholeNumber(value, low)) return *number;
  return autoRefusal(std::string(variable) + "=" + inQuotes(value) + " is not a whole number");
}

// The shard of an index and a count that `source` gives, checked.
Outcome<Found> shardOf(const std::string& source, std::uint64_t index, std::uint64_t count) {
  // Index and count arrive as 64-bit numbers; both checks run before they are narrowed to 32 bits
  // below.
  if (count < 1 || count > kMaxShards) {
    return autoRefusal(source + " gives " + std::to_string(count) + " shards; the number of shards is 1 to " +
                       std::to_string(kMaxShards));
  }
  // Indexes count from 0: with a count of 4, index 4 is refused and the message names 0 to 3.
  if (index >= count) {
    return autoRefusal(source + " gives shard " + std::to_string(index) + " of " + std::to_string(count) +
                       ", but shards are numbered from 0 to " + std::to_string(count - 1));
  }
  return Found{source, Shard{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(count)}};
}

// The shard of a scheduler that gives the index alone (Kubernetes, AWS
// Batch): its count is --shards N, `what` the scheduler calls it.
Outcome<std::optional<Found>> fromIndex(const Environment& environment, const char* variable, const char* what,
                                        std::optional<std::uint32_t> shards) {
  const auto value = valueOf(environment, variable);
  // An unset variable means this scheduler gives no shard, which is not an error; the caller goes
  // on to the next source.
  if (!value) return std::nullopt;
  // The index is checked before --shards, so a malformed value is reported even when the count is
  // also missing.
  const auto index = wholeOf(variable, *value);
  if (!index) return index.failure();
  const std::string source = std::string(variable) + "=" + *value;
  // These schedulers give only the index, so the count must come from --shards.
  if (!shards) {
    return autoRefusal(source + " gives the shard's number but not the number of shards; add --shards N (" + what +
                       ")");
  }
  auto found = shardOf(source, *index, *shards);
  if (!found) return found.failure();
  return *found;
}

// The shard of a Slurm task: its id among the array's ids, from the first
// in equal steps, and their count. --shards, when given, must agree.
Outcome<std::optional<Found>> fromSlurm(const Environment& environment, std::optional<std::uint32_t> shards) {
  const auto id = valueOf(environment, kSlurmTaskId);
  if (!id) return std::nullopt;
  const auto min = valueOf(environment, kSlurmTaskMin);
  const auto step = valueOf(environment, kSlurmTaskStep);
  const auto count = valueOf(environment, kSlurmTaskCount);
  std::string source = std::string(kSlurmTaskId) + "=" + *id;
  const auto idValue = wholeOf(kSlurmTaskId, *id);
  if (!idValue) return idValue.failure();
  // MIN and COUNT are both required; the message names MIN when it is missing, and COUNT when only
  // COUNT is missing.
  if (!min || !count) {
    return autoRefusal(source + " is set but " + (min ? kSlurmTaskCount : kSlurmTaskMin) +
                       " is not; run it as a task of a job array (sbatch --array=0-N), or give --shard I/N");
  }
  const auto minValue = wholeOf(kSlurmTaskMin, *min);
  if (!minValue) return minValue.failure();
  const auto countValue = wholeOf(kSlurmTaskCount, *count);
  if (!countValue) return countValue.failure();
  // STEP is 1 when unset and must be at least 1 when set, so the modulo and division below never
  // divide by zero.
  const auto stepValue = step ? wholeOf(kSlurmTaskStep, *step, 1) : Outcome<std::uint64_t>(1);
  if (!stepValue) return stepValue.failure();
  source += " (" + std::string(kSlurmTaskMin) + "=" + *min + (step ? ", " + std::string(kSlurmTaskStep) + "=" + *step : "") +
            ", " + kSlurmTaskCount + "=" + *count + ")";
  // Example: MIN=1, STEP=2, ID=5 gives (5-1)/2 = shard 2; ID=4 leaves (4-1)%2 = 1 and is refused,
  // as is any ID below MIN.
  if (*idValue < *minValue || (*idValue - *minValue) % *stepValue != 0) {
    return autoRefusal(source + " is not a task of an evenly stepped array; use --array=0-N or give --shard I/N");
  }
  auto found = shardOf(source, (*idValue - *minValue) / *stepValue, *countValue);
  if (!found) return found.failure();
  // For Slurm, --shards is optional, but when given it must equal the array's COUNT; it does not
  // override it.
  if (shards && *shards != found->shard.count) {
    return autoRefusal("--shards " + std::to_string(*shards) + " disagrees with " + source + ", which gives " +
                       std::to_string(found->shard.count) + " shards");
  }
  return *found;
}

}  // namespace

// Shard{2, 4} gives "2/4", the form parseShard reads.
std::string shardText(const Shard& shard) { return std::to_string(shard.index) + "/" + std::to_string(shard.count); }

Outcome<Shard> parseShard(std::string_view text, const std::string& spelling) {
  const auto bad = [&](const std::string& why) { return refusal(cmdline::badValue(text, spelling, why)); };
  const std::size_t slash = text.find('/');
  // Exactly one slash is required: "1/2/3" and "12" are both refused with the expected form.
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return bad(kShardForm);
  const auto index = wholeNumber(text.substr(0, slash));
  const auto count = wholeNumber(text.substr(slash + 1));
  if (!index || !count) return bad(kShardForm);
  if (*count < 1 || *count > kMaxShards) return bad("the number of shards is 1 to " + std::to_string(kMaxShards));
  // Example: "4/4" is refused, because 4 shards are numbered 0 to 3.
  if (*index >= *count) {
    return bad("shards are numbered from 0, so " + std::to_string(*count) + " shards are 0 to " +
               std::to_string(*count - 1));
  }
  return Shard{static_cast<std::uint32_t>(*index), static_cast<std::uint32_t>(*count)};
}

Outcome<std::uint32_t> parseShardCount(std::string_view text, const std::string& spelling) {
  const cmdline::WholeNumberRead count = cmdline::readWholeNumber(text, spelling, 1, kMaxShards);
  if (!count.number) return refusal(count.problem);
  return static_cast<std::uint32_t>(*count.number);
}

Outcome<Shard> shardFromEnvironment(std::optional<std::uint32_t> shards, const Environment& environment) {
  std::vector<Found> found;
  // A refusal from any source stops the search, even when another scheduler's variables would give
  // a valid shard.
  const auto take = [&found](Outcome<std::optional<Found>> source) -> Outcome<> {
    if (!source) return source.failure();
    if (*source) found.push_back(**source);
    return {};
  };
  for (const auto& [variable, what] : {std::pair{kKubernetesIndex, "the Job's completions"},
                                       std::pair{kAwsBatchIndex, "the array job's size"}}) {
    if (auto taken = take(fromIndex(environment, variable, what, shards)); !taken) return taken.failure();
  }
  // Every source is read unless one refuses, so disagreements between them can be found.
  if (auto taken = take(fromSlurm(environment, shards)); !taken) return taken.failure();
  if (found.empty()) {
    return refusal("--shard auto found no scheduler's index: none of " + std::string(kKubernetesIndex) + " (Kubernetes), " +
                   kSlurmTaskId + " (Slurm) or " + kAwsBatchIndex + " (AWS Batch) is set; give --shard I/N");
  }
  for (const Found& other : found) {
    // All shards must match the first; a Kubernetes index of 2 beside a Slurm array giving 3 is
    // refused, quoting both sources.
    if (other.shard != found.front().shard) {
      return autoRefusal("the schedulers' variables disagree: " + found.front().source + " gives shard " +
                         shardText(found.front().shard) + ", " + other.source + " gives shard " + shardText(other.shard));
    }
  }
  return found.front().shard;
}

}  // namespace greetcard::cli
