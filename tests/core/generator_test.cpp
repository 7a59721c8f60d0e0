/*
 * Checks Generator against known values: one reset, a reset followed by randomize with a seed, and
 * the sequence from a new object. Each next() value is compared as its 7-significant-digit text.
 * The last test shows that reset discards whatever earlier next() calls did, so equal reset and
 * randomize calls then give equal sequences.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/platform/generator.h"

namespace greetcard {
namespace {

// The published values are printed with the 7 significant digits a single
// shows, so each value is compared in that printed form.
std::string printed(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v));
  return text;
}

// Published values of this generator, compared as the singles it returns.
TEST(Generator, ResetWithMinusOneGivesKnownValue) {
  Generator g;
  // Widening the returned float to double is exact, so this check pins every bit, not just the
  // seven printed digits.
  EXPECT_EQ(static_cast<double>(g.reset(-1.0f)), 0.2240070104598999);
}

struct Vector {
  const char* label;
  bool doReset;
  float resetArg;
  bool doRandomize;
  double seed;
  std::vector<std::string> expected;
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.label; }

class GeneratorVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(GeneratorVectors, SequenceMatches) {
  const Vector& v = GetParam();
  Generator g;
  if (v.doReset) g.reset(v.resetArg);
  if (v.doRandomize) g.randomize(v.seed);
  for (const std::string& want : v.expected) EXPECT_EQ(printed(g.next()), want) << v.label;
}

INSTANTIATE_TEST_SUITE_P(
    Published, GeneratorVectors,
    ::testing::Values(
        Vector{"reset -1, randomize 1", true, -1.0f, true, 1.0,
               {"0.3335753", "0.06816387", "0.5938293", "0.7660395", "0.1892894"}},
        Vector{"reset -10, randomize 10", true, -10.0f, true, 10.0, {"0.2077829", "0.4407803", "0.6152623"}},
        Vector{"start state", false, 0, false, 0,
               {"0.7055475", "0.533424", "0.5795186", "0.2895625", "0.301948"}}));

TEST(Generator, ResetWithMinusTenGivesKnownValue) {
  Generator g;
  EXPECT_EQ(printed(g.reset(-10.0f)), "0.3276443");
}

TEST(Generator, ResetForgetsEarlierState) {
  Generator a, b;
  // Seventeen draws move b away from a's start state before both reset with the same argument.
  for (int k = 0; k < 17; ++k) b.next();
  a.reset(-1.0f);
  b.reset(-1.0f);
  a.randomize(235506);
  b.randomize(235506);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(a.next(), b.next());
}

}  // namespace
}  // namespace greetcard
