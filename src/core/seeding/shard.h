// Sharing a list among tasks: each of N tasks (the pods of a Kubernetes
// Indexed Job, the tasks of a Slurm job array, machines of GNU parallel)
// renders the entries of the list that fall into its shard, and the N shards
// together hold every entry exactly once.
//
// The assignment is a function of the entry alone, so every task computes the
// same one without talking to the others, and it never changes (a shard run
// again, by a later version too, takes the same entries):
// - an accepted name goes by its picture key (pictureKey of its seed): all
//   the names that share a picture, and every repetition of a name, fall into
//   one shard, so a shared picture is painted once over all the shards and a
//   repeated name is recognised as such;
// - a refused line goes by its line number.
// The key or line number is mixed by splitmix64's finaliser (a bijection of
// 64-bit numbers that spreads neighbouring values over all the bits) and
// taken mod N: pictures spread evenly over the shards whatever N is.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/seeding/name_list.h"

namespace greetcard {

// Most shards a list may be split into.
inline constexpr std::uint32_t kMaxShards = 1'000'000;

// One share of a list: number `index` (from 0) of `count`.
struct Shard {
  std::uint32_t index = 0;
  std::uint32_t count = 1;

  friend bool operator==(const Shard&, const Shard&) = default;
};

// splitmix64's finaliser.
std::uint64_t mixBits(std::uint64_t value);

// The shard (0..count-1) of an accepted name, by its picture key.
std::uint32_t shardOfName(std::string_view acceptedName, std::uint32_t count);

// The shard of an entry of a list: its name's shard, or, for a refused line,
// mixBits(2^63 + line number) mod count (the high bit keeps line numbers
// apart from picture keys).
std::uint32_t shardOfEntry(const NameListEntry& entry, std::uint32_t count);

// Whether an entry belongs to the shard.
inline bool inShard(const NameListEntry& entry, const Shard& shard) {
  return shard.count <= 1 || shardOfEntry(entry, shard.count) == shard.index;
}

}  // namespace greetcard
