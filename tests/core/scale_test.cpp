// Cards painted at a larger scale: the same pixels at any thread count and in
// either stroke order, and, shrunk back by averaging each N x N block, as
// close to the card itself as measured for each name (about as close as the
// card is to itself moved by one pixel; unrelated cards differ by 70 to 130
// per channel).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/synth/art.h"

namespace greetcard {
namespace {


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

// A name at a scale, and the largest mean difference per channel (red,
// green, blue; levels of 0..255) allowed between its card and its larger card
// shrunk back: what was measured for it, and a tenth more. The pictures never
// change, so a difference beyond that means the larger card is painted from
// other positions, orbit steps or strokes than the card's.
struct ShrinkCase {
  const char* name;
  int scale;
  std::array<double, 3> bound;
};
void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name << " at " << c.scale; }

class ShrunkBack : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrunkBack, StaysCloseToTheCard) {
  const Recipe recipe = makeRecipe(GetParam().name);
  const int n = GetParam().scale;
  const std::array<double, 3> mean =
      shrunkDifference(paintArt(recipe, {.threads = 2}), paintArt(recipe, {.threads = 2, .scale = n}), n);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LE(mean[c], GetParam().bound[c]) << "channel " << "RGB"[c];
    RecordProperty(std::string("mean_difference_") + "RGB"[c], std::to_string(mean[c]));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ShrunkBack,
                         // Measured: ana 11.7 6.2 7.5 at 2, 12.8 6.6 8.2 at 4; filip 2.5 0.8 1.4; natasa
                         // 28.1 23.0 22.5 at 2, 29.2 23.6 23.5 at 4; spela 19.6 27.5 23.8; matic 13.2 9.8 14.3.
                         ::testing::Values(ShrinkCase{"ana", 2, {13.0, 6.9, 8.3}},
                                           ShrinkCase{"filip", 2, {2.8, 0.9, 1.6}},
                                           ShrinkCase{"natasa", 2, {30.9, 25.3, 24.8}},
                                           ShrinkCase{"spela", 2, {21.6, 30.3, 26.2}},
                                           ShrinkCase{"matic", 2, {14.6, 10.8, 15.8}},
                                           ShrinkCase{"ana", 4, {14.1, 7.3, 9.1}},
                                           ShrinkCase{"natasa", 4, {32.2, 26.0, 25.9}}),
                         [](const ::testing::TestParamInfo<ShrinkCase>& info) {
                           return std::string(info.param.name) + "_" + std::to_string(info.param.scale);
                         });

}  // namespace
}  // namespace greetcard
