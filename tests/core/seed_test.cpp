/*
 * Checks that names accepted by checkName map to fixed seeds; anagrams ("abc", "cba") and a blank
 * moved from front to back share a seed.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/seeding/name.h"
#include "core/seeding/seed.h"

namespace greetcard {
namespace {

struct SeedCase {
  std::string name;
  std::int32_t seed;
};

// GoogleTest uses this to describe a failing case by its seed rather than its name.
void PrintTo(const SeedCase& c, std::ostream* os) { *os << "seed " << c.seed; }

class SeedTable : public ::testing::TestWithParam<SeedCase> {};

TEST_P(SeedTable, SeedMatches) {
  const auto& c = GetParam();
  // A refused name stops the case before seedOf is compared.
  ASSERT_FALSE(checkName(c.name).has_value()) << c.name;
  EXPECT_EQ(seedOf(c.name), c.seed);
}

// Each value fits 234567 + n × (code sum + n²); for "abc": 234567 + 3 × (294 + 9) = 235476.
INSTANTIATE_TEST_SUITE_P(Names, SeedTable,
                         ::testing::Values(SeedCase{"", 234567}, SeedCase{" ", 234600},
                                           SeedCase{"a", 234665}, SeedCase{"abc", 235476},
                                           SeedCase{"cba", 235476}, SeedCase{"ana", 235506},
                                           SeedCase{" abc", 235935}, SeedCase{"abc ", 235935},
                                           SeedCase{std::string(100, ' '), 1554567},
                                           SeedCase{std::string(100, 'z'), 2454567}));

}  // namespace
}  // namespace greetcard
