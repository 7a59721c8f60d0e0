/*
 * Chooses an entry's shard among count: an accepted name by its mixed picture key, a refused line
 * by its mixed line number, each taken mod count.
 */
#include "core/seeding/shard.h"

#include "core/seeding/seed.h"

namespace greetcard {

std::uint64_t mixBits(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint32_t shardOfName(std::string_view acceptedName, std::uint32_t count) {
  if (count <= 1) return 0;
  return static_cast<std::uint32_t>(mixBits(pictureKey(seedOf(acceptedName))) % count);
}

std::uint32_t shardOfEntry(const NameListEntry& entry, std::uint32_t count) {
  if (count <= 1) return 0;
  if (!entry.problem) return shardOfName(entry.name, count);
  // Picture keys fit in 32 bits, so this bit keeps line keys apart from them.
  constexpr std::uint64_t kLineBit = 1ull << 63;
  return static_cast<std::uint32_t>(mixBits(kLineBit + entry.line) % count);
}

}  // namespace greetcard
