// Cards painted at a larger scale: the same pixels at any thread count and in
// either stroke order, and, shrunk back by averaging each N x N block, close
// to the card itself (about as close as the card is to itself moved by one
// pixel; unrelated cards differ by 70 to 130 per channel).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/synth/art.h"

namespace greetcard {
namespace {

// Largest mean difference per channel, in levels of 0..255, allowed between
// the card and a larger card shrunk back. Measured: 0.8 to 29.2 over the
// names below at scales 2 and 4.
constexpr double kShrunkMeanBound = 32;

// Mean absolute difference per channel between the card and `big` with each
// N x N block averaged.
std::array<double, 3> shrunkDifference(const Canvas& card, const Canvas& big, int n) {
  std::array<double, 3> sum{};
  for (int y = 0; y < card.height(); ++y) {
    for (int x = 0; x < card.width(); ++x) {
      std::array<double, 3> block{};
      for (int b = 0; b < n; ++b) {
        for (int a = 0; a < n; ++a) {
          const auto p = static_cast<std::uint32_t>(big.pixel(x * n + a, y * n + b));
          for (int c = 0; c < 3; ++c) block[c] += (p >> (16 - 8 * c)) & 0xFFu;
        }
      }
      const auto q = static_cast<std::uint32_t>(card.pixel(x, y));
      for (int c = 0; c < 3; ++c) sum[c] += std::abs(block[c] / (n * n) - static_cast<double>((q >> (16 - 8 * c)) & 0xFFu));
    }
  }
  const double pixels = static_cast<double>(card.width()) * card.height();
  for (double& s : sum) s /= pixels;
  return sum;
}

TEST(Scale, CanvasIsNTimesTheCard) {
  const Recipe recipe = makeRecipe("ana");
  for (int n : {1, 2, 3}) {
    const Canvas big = paintArt(recipe, {.threads = 2, .scale = n});
    EXPECT_EQ(big.width(), kWidth * n);
    EXPECT_EQ(big.height(), kHeight * n);
  }
}

TEST(Scale, ScaleOneIsTheCard) {
  const Recipe recipe = makeRecipe("katja");
  EXPECT_TRUE(paintArt(recipe, {.scale = 1}) == paintArt(recipe, {.order = StrokeOrder::Forward}));
}

TEST(Scale, EveryThreadCountAndOrderPaintsTheSamePixels) {
  const Recipe recipe = makeRecipe("alja");  // shape formula 15: fields carried across the middle column
  const Canvas one = paintArt(recipe, {.threads = 1, .scale = 2});
  EXPECT_TRUE(paintArt(recipe, {.threads = 2, .scale = 2}) == one);
  EXPECT_TRUE(paintArt(recipe, {.threads = 3, .scale = 2}) == one);
  EXPECT_TRUE(paintArt(recipe, {.threads = 1, .scale = 2, .order = StrokeOrder::Forward}) == one);
  EXPECT_TRUE(paintArt(recipe, {.threads = 2, .scale = 2, .order = StrokeOrder::Forward}) == one);
}

TEST(Scale, FourTimesOnTwoThreadsIsFourTimesOnOne) {
  const Recipe recipe = makeRecipe("ana");
  EXPECT_TRUE(paintArt(recipe, {.threads = 2, .scale = 4}) == paintArt(recipe, {.threads = 1, .scale = 4}));
}

struct ShrinkCase {
  const char* name;
  int scale;
};
void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name << " at " << c.scale; }

class ShrunkBack : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrunkBack, StaysCloseToTheCard) {
  const Recipe recipe = makeRecipe(GetParam().name);
  const int n = GetParam().scale;
  const std::array<double, 3> mean =
      shrunkDifference(paintArt(recipe, {.threads = 2}), paintArt(recipe, {.threads = 2, .scale = n}), n);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LE(mean[c], kShrunkMeanBound) << "channel " << "RGB"[c];
    RecordProperty(std::string("mean_difference_") + "RGB"[c], std::to_string(mean[c]));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ShrunkBack,
                         ::testing::Values(ShrinkCase{"ana", 2}, ShrinkCase{"filip", 2}, ShrinkCase{"natasa", 2},
                                           ShrinkCase{"spela", 2}, ShrinkCase{"matic", 2}, ShrinkCase{"ana", 4},
                                           ShrinkCase{"natasa", 4}),
                         [](const ::testing::TestParamInfo<ShrinkCase>& info) {
                           return std::string(info.param.name) + "_" + std::to_string(info.param.scale);
                         });

}  // namespace
}  // namespace greetcard
