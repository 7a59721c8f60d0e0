// The greeting on a card painted at a larger scale grows as a whole: its
// black copy, the white copy over it and the offset between the two. The
// caption is printed on a plain grey canvas, so its own pixels are all that
// differ from the ground: the dark ones (the black copy where the white one
// leaves it uncovered) and the light ones (the white copy). At every scale
// the rows above rowsAboveGreeting stay the art's, whatever the greeting says.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "card/card.h"

namespace greetcard {
namespace {

constexpr std::uint32_t kGrey = 0xFF808080u;

// Areas grow with the square of the scale, less a little as the glyphs'
// antialiased edges take a smaller share of a larger glyph. Measured for
// "ana" (scale 1: 1,546 dark and 2,214 light pixels): the dark area at scale
// 2 is 0.86 of 4 times it and 0.80 of 9 times it at scale 3, the light one
// 0.84 and 0.79. A shadow one pixel off at every scale leaves 0.55 and 0.38
// of the dark area.
constexpr double kLeastAreaShare = 0.7;
constexpr double kMostAreaShare = 1.3;

struct Areas {
  long dark = 0;   // pixels darker than the ground
  long light = 0;  // pixels lighter than the ground
};

Areas captionAreas(int scale) {
  Canvas canvas(kWidth * scale, kHeight * scale, kGrey);
  printCardGreeting(canvas, "ana", {.scale = scale});
  Areas areas;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      // The caption is black and white over grey: every channel moves alike.
      const auto green = (static_cast<std::uint32_t>(canvas.pixel(x, y)) >> 8) & 0xFFu;
      if (green < ((kGrey >> 8) & 0xFFu)) ++areas.dark;
      if (green > ((kGrey >> 8) & 0xFFu)) ++areas.light;
    }
  }
  return areas;
}

class GreetingAtScale : public ::testing::TestWithParam<int> {};

TEST_P(GreetingAtScale, ShadowAndLettersGrowWithTheSquareOfTheScale) {
  const int scale = GetParam();
  static const Areas atOne = captionAreas(1);
  ASSERT_GT(atOne.dark, 0);
  ASSERT_GT(atOne.light, 0);
  const Areas big = captionAreas(scale);
  const double square = static_cast<double>(scale) * scale;
  const double darkShare = big.dark / (square * atOne.dark);
  const double lightShare = big.light / (square * atOne.light);
  EXPECT_GE(darkShare, kLeastAreaShare) << "the shadow did not grow with the letters";
  EXPECT_LE(darkShare, kMostAreaShare);
  EXPECT_GE(lightShare, kLeastAreaShare);
  EXPECT_LE(lightShare, kMostAreaShare);
  RecordProperty("dark_share", std::to_string(darkShare));
  RecordProperty("light_share", std::to_string(lightShare));
}

// The tallest and deepest characters a greeting may hold: every letter of a
// name, and every character of an address, in the longest year.
TEST(GreetingRows, NoGreetingReachesAboveItsRows) {
  const std::string names[] = {"abcdefghijklmnopqrstuvwxyz", std::string(kMaxNameLength, 'j'), ""};
  const std::string addresses[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-_", "/:@+~ bdfhklt gjpqy QJ",
                                   std::string(kMakerAddress)};
  for (const int scale : {1, 2, 3, kMaxScale}) {
    Canvas canvas(kWidth * scale, kHeight * scale, kGrey);
    for (const std::string& name : names) {
      for (const std::string& address : addresses) {
        printCardGreeting(canvas, name, {.year = kMaxYear, .scale = scale, .address = address});
      }
    }
    const int rows = rowsAboveGreeting(scale);
    ASSERT_LT(rows, canvas.height());
    int firstChanged = canvas.height();
    for (int y = 0; y < canvas.height() && firstChanged == canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        if (static_cast<std::uint32_t>(canvas.pixel(x, y)) != kGrey) {
          firstChanged = y;
          break;
        }
      }
    }
    EXPECT_GE(firstChanged, rows) << "scale " << scale;
    EXPECT_LT(firstChanged, rows + 5 * scale) << "scale " << scale << ": the greeting starts far below its rows";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, GreetingAtScale, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "_times"; });

}  // namespace
}  // namespace greetcard
