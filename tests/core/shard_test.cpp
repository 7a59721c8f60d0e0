// The picture key and the assignment of a list's entries to shards: names of
// one picture fall into one shard, the assignment never changes, and the
// pictures of a real list spread evenly.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/seeding/name.h"
#include "core/seeding/name_list.h"
#include "core/seeding/seed.h"
#include "core/seeding/shard.h"

namespace greetcard {
namespace {

// Every seed a name can have: n characters, k of them blanks (code 32) and
// the others letters (97..122), so the codes add up to any sum from
// 32k + 97(n - k) to 32k + 122(n - k).
std::set<std::int32_t> everySeed() {
  std::set<std::int32_t> seeds;
  for (std::int32_t n = 0; n <= static_cast<std::int32_t>(kMaxNameLength); ++n) {
    for (std::int32_t k = 0; k <= n; ++k) {
      for (std::int32_t sum = 32 * k + 97 * (n - k); sum <= 32 * k + 122 * (n - k); ++sum) {
        seeds.insert(kSeedBase + n * (sum + n * n));
      }
    }
  }
  return seeds;
}

TEST(PictureKey, FoldsEverySeedIntoTheKnownNumberOfPictures) {
  std::set<std::uint32_t> keys;
  for (const std::int32_t seed : everySeed()) keys.insert(pictureKey(seed));
  EXPECT_EQ(keys.size(), 65427u);
}

TEST(PictureKey, IsTheGeneratorStateAfterSeeding) {
  EXPECT_EQ(pictureKey(seedOf("ana")), seededGenerator(seedOf("ana")).state());
  EXPECT_EQ(pictureKey(seedOf("ana")), pictureKey(seedOf("naa")));
  EXPECT_NE(pictureKey(seedOf("ana")), pictureKey(seedOf("bob")));
}

// The assignment is part of what a shard is: a shard run again by a later
// version must take the same entries. These answers are fixed forever (and
// were worked out apart from this code, from the seed rule, the generator's
// seeding and splitmix64's published finaliser).
TEST(ShardOf, KnownAssignmentsNeverChange) {
  struct Known {
    const char* name;
    std::uint32_t count;
    std::uint32_t shard;
  };
  const Known known[] = {
      {"ana", 4, 0},   {"bob", 4, 0},     {"filip", 4, 2},      {"tomaz", 4, 2},     {"ana", 7, 5},
      {"spela", 16, 10}, {"anna maria", 3, 2}, {"", 5, 3},       {"natasa", 1000, 16},
  };
  for (const Known& k : known) {
    EXPECT_EQ(shardOfName(k.name, k.count), k.shard) << "'" << k.name << "' of " << k.count;
  }
  EXPECT_EQ(mixBits(0), 0u);
  EXPECT_EQ(mixBits(1), 0x5692161D100B05E5u);
  NameListEntry refused{12, "", NameProblem{NameProblem::Kind::BadCharacter, 1, U'A', 0}};
  EXPECT_EQ(shardOfEntry(refused, 4), 1u);
}

TEST(ShardOf, NamesOfOnePictureShareAShard) {
  // Anagrams share a seed; "ad" and "bc" share a letter sum.
  const std::vector<std::vector<std::string>> pictures = {
      {"ana", "naa", "aan"}, {"ad", "bc", "cb", "da"}, {"maria", "amari", "riama"}};
  for (std::uint32_t count = 2; count <= 64; count *= 2) {
    for (const auto& names : pictures) {
      for (const std::string& name : names) {
        EXPECT_EQ(shardOfName(name, count), shardOfName(names.front(), count)) << name << " of " << count;
      }
    }
  }
  // Two seeds of one picture: the seeding keeps 16 bits of the seed.
  const std::string one = "m", other = "zzzzzzzzzzzziaaaa";
  ASSERT_NE(seedOf(one), seedOf(other));
  ASSERT_EQ(pictureKey(seedOf(one)), pictureKey(seedOf(other)));
  for (std::uint32_t count = 2; count <= 1000; ++count) {
    EXPECT_EQ(shardOfName(one, count), shardOfName(other, count)) << count << " shards";
  }
}

TEST(ShardOf, OneShardHoldsEverything) {
  EXPECT_EQ(shardOfName("ana", 1), 0u);
  NameListEntry refused{3, "", NameProblem{NameProblem::Kind::TooLong, 0, 0, 101}};
  EXPECT_TRUE(inShard(refused, Shard{0, 1}));
}

// The 1,000-name list of the benchmark: every entry in exactly one shard, and
// the distinct pictures (the work) of each shard near an even share.
TEST(ShardOf, SpreadsTheBenchmarkListEvenly) {
  std::ifstream in(GREETCARD_NAMES_LIST, std::ios::binary);
  ASSERT_TRUE(in) << GREETCARD_NAMES_LIST;
  NameListReader reader(in);
  std::vector<NameListEntry> entries;
  while (auto entry = reader.next()) entries.push_back(std::move(*entry));
  ASSERT_GT(entries.size(), 900u);
  std::set<std::uint32_t> pictures;
  for (const NameListEntry& e : entries) {
    if (!e.problem) pictures.insert(pictureKey(seedOf(e.name)));
  }
  for (const std::uint32_t count : {2u, 3u, 4u, 8u}) {
    std::vector<std::set<std::uint32_t>> picturesOf(count);
    for (const NameListEntry& e : entries) {
      std::size_t holders = 0;
      for (std::uint32_t index = 0; index < count; ++index) holders += inShard(e, Shard{index, count}) ? 1 : 0;
      ASSERT_EQ(holders, 1u) << "line " << e.line << " of " << count << " shards";
      if (!e.problem) picturesOf[shardOfEntry(e, count)].insert(pictureKey(seedOf(e.name)));
    }
    // A fair split of P pictures into N shards deviates by about
    // sqrt(P / N); four times that is far outside chance.
    const double even = static_cast<double>(pictures.size()) / count;
    for (std::uint32_t index = 0; index < count; ++index) {
      EXPECT_NEAR(static_cast<double>(picturesOf[index].size()), even, 4 * std::sqrt(even))
          << "shard " << index << " of " << count;
    }
  }
}

}  // namespace
}  // namespace greetcard
