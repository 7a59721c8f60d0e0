// Canvas::line against a plain reference drawer that paints step k at
// (x0 + q(k dx), y0 + q(k dy)), q(a) = floor((2a + N) / 2N), with a bounds
// test per pixel: the fast line loops must paint exactly those pixels, also
// when clipped to the canvas or to a band of rows. Strokes drawn last-first
// with lineBehind must leave the pixels that drawing them forward leaves.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/canvas.h"

namespace greetcard {
namespace {

constexpr std::uint32_t kInk = 0xFF12A0FFu;

std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void referenceLine(Canvas& canvas, const Stroke& s, std::uint32_t colour, int rowBegin, int rowEnd) {
  const std::int64_t dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t x = s.x0 + floorDivide(2 * k * dx + n, 2 * n);
    const std::int64_t y = s.y0 + floorDivide(2 * k * dy + n, 2 * n);
    if (y >= rowBegin && y < rowEnd) canvas.setPixel(static_cast<int>(x), static_cast<int>(y), colour);
  }
}

std::string describe(const Stroke& s) {
  std::ostringstream out;
  out << "(" << s.x0 << ", " << s.y0 << ") -> (" << s.x1 << ", " << s.y1 << ")";
  return out.str();
}

// First differing pixel of two canvases of one size, as text; empty when equal.
std::string firstDifference(const Canvas& got, const Canvas& want) {
  if (got == want) return {};
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      if (got.pixel(x, y) != want.pixel(x, y)) {
        std::ostringstream out;
        out << "pixel (" << x << ", " << y << ") is " << std::hex << got.pixel(x, y) << ", want "
            << want.pixel(x, y);
        return out.str();
      }
    }
  }
  return {};
}

struct LineSizes {
  const char* label;
  int width, height;
  int reach;  // end points are drawn from [-reach, size + reach)
  int lines;
};

void PrintTo(const LineSizes& c, std::ostream* os) { *os << c.label; }

class LineRule : public ::testing::TestWithParam<LineSizes> {};

// Random lines of every direction and length, many of them crossing or
// missing the canvas, drawn whole and into three bands of rows.
TEST_P(LineRule, FastLinesPaintTheReferencePixels) {
  const LineSizes& p = GetParam();
  std::mt19937 rng(20240611u + static_cast<unsigned>(p.width));
  std::uniform_int_distribution<int> xs(-p.reach, p.width + p.reach - 1), ys(-p.reach, p.height + p.reach - 1);
  std::uniform_int_distribution<int> rows(0, p.height);
  for (int n = 0; n < p.lines; ++n) {
    const Stroke s{xs(rng), ys(rng), xs(rng), ys(rng)};
    Canvas want(p.width, p.height), got(p.width, p.height);
    referenceLine(want, s, kInk, 0, p.height);
    got.line(s, kInk);
    ASSERT_EQ(firstDifference(got, want), "") << describe(s);

    int a = rows(rng), b = rows(rng);
    if (a > b) std::swap(a, b);
    Canvas banded(p.width, p.height);
    for (const auto& [begin, end] : {std::pair{0, a}, std::pair{a, b}, std::pair{b, p.height}}) {
      banded.line(s, kInk, begin, end);
    }
    ASSERT_EQ(firstDifference(banded, want), "") << describe(s) << " in bands split at " << a << ", " << b;

    Canvas oneBand(p.width, p.height), oneBandWant(p.width, p.height);
    oneBand.line(s, kInk, a, b);
    referenceLine(oneBandWant, s, kInk, a, b);
    ASSERT_EQ(firstDifference(oneBand, oneBandWant), "") << describe(s) << " in rows " << a << ".." << b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LineRule,
    ::testing::Values(LineSizes{"tiny", 9, 7, 12, 20000},      // lengths 0..30, every octant, edges
                      LineSizes{"small", 41, 29, 60, 20000},   // crossing and missing the canvas
                      LineSizes{"card", 700, 525, 150, 400},  // the card's size and stroke reach
                      LineSizes{"long", 300, 200, 1400, 400}), // longer than the fixed-point table
    [](const auto& info) { return std::string(info.param.label); });

// Lines whose ends lie on the edges, or one pixel beyond them, and the lines
// of length 0 and 1.
TEST(LineRuleEdges, EndsOnAndBeyondTheEdges) {
  constexpr int kW = 13, kH = 8;
  const int xs[] = {-1, 0, 1, kW / 2, kW - 2, kW - 1, kW};
  const int ys[] = {-1, 0, 1, kH / 2, kH - 2, kH - 1, kH};
  for (int x0 : xs)
    for (int y0 : ys)
      for (int x1 : xs)
        for (int y1 : ys) {
          const Stroke s{x0, y0, x1, y1};
          Canvas want(kW, kH), got(kW, kH);
          referenceLine(want, s, kInk, 0, kH);
          got.line(s, kInk);
          ASSERT_EQ(firstDifference(got, want), "") << describe(s);
        }
}

TEST(LineRuleEdges, EndPointIsNotPaintedAndLengthZeroPaintsNothing) {
  Canvas canvas(10, 10);
  canvas.line({2, 3, 7, 3}, kInk);
  EXPECT_EQ(canvas.pixel(2, 3), kInk);
  EXPECT_EQ(canvas.pixel(6, 3), kInk);
  EXPECT_EQ(canvas.pixel(7, 3), kBlack);

  canvas.line({4, 4, 4, 4}, kInk);
  EXPECT_EQ(canvas.pixel(4, 4), kBlack);

  canvas.line({5, 8, 6, 9}, kInk);  // length 1: only the start
  EXPECT_EQ(canvas.pixel(5, 8), kInk);
  EXPECT_EQ(canvas.pixel(6, 9), kBlack);
}

TEST(LineRuleEdges, HalfwayStepsRoundUp) {
  // N = 4, dy = 2: q(k dy) for k = 0..3 is floor((4k + 4) / 8) = 0, 1, 1, 2.
  Canvas canvas(8, 8);
  canvas.line({0, 0, 4, 2}, kInk);
  EXPECT_EQ(canvas.pixel(0, 0), kInk);
  EXPECT_EQ(canvas.pixel(1, 1), kInk);
  EXPECT_EQ(canvas.pixel(2, 1), kInk);
  EXPECT_EQ(canvas.pixel(3, 2), kInk);
  EXPECT_EQ(canvas.pixel(1, 0), kBlack);
}

TEST(LineRuleEdges, OutsideReadsMinusOneAndWritesNothing) {
  Canvas canvas(5, 4);
  const Canvas blank = canvas;
  for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{5, 0}, std::pair{0, 4}}) {
    EXPECT_EQ(canvas.pixel(x, y), kOutside);
    canvas.setPixel(x, y, kInk);
  }
  canvas.setPixel(1, 1, kOutside);
  EXPECT_TRUE(canvas == blank);
  canvas.line({-50, -3, -1, 60}, kInk);  // entirely left of the canvas
  canvas.line({0, 2, 4, 2}, kInk, 3, 4); // a row outside the band
  EXPECT_TRUE(canvas == blank);
}

// The record lineBehind skips by: a column's foot rises over pixels painted
// from the band's last row up and stops below a hole until the hole is
// painted; a group's highest foot is its highest column's; the last open row
// moves up as rows fill.
TEST(UnpaintedRowsFeet, RiseOverPaintedPixelsAndStopAtHoles) {
  constexpr int kWidth = 5, kBegin = 2, kEnd = 8;
  UnpaintedRows band(kWidth, kBegin, kEnd);
  EXPECT_EQ(band.lastOpenRow(), kEnd - 1);
  EXPECT_EQ(band.feet()[1], kEnd);
  for (const auto& [row, foot] : {std::pair{7, 7}, std::pair{6, 6}, std::pair{4, 6}, std::pair{3, 6},
                                  std::pair{5, 3}, std::pair{2, kBegin}}) {
    band.paint(1, row);
    EXPECT_EQ(band.feet()[1], foot) << "after painting row " << row;
  }
  EXPECT_EQ(band.feet()[0], kEnd);
  EXPECT_EQ(band.highestFoot(0, kWidth - 1), kEnd);  // the other columns hold it
  for (int column : {0, 2, 3, 4}) band.paint(column, kEnd - 1);
  EXPECT_EQ(band.highestFoot(0, kWidth - 1), kEnd - 1);
  EXPECT_EQ(band.lastOpenRow(), kEnd - 2);
  for (int column : {0, 2, 3, 4}) {
    for (int row = kBegin; row < kEnd - 1; ++row) band.paint(column, row);
  }
  EXPECT_EQ(band.highestFoot(0, kWidth - 1), kBegin);
  EXPECT_EQ(band.lastOpenRow(), kBegin - 1);
}

struct BehindCase {
  const char* label;
  int width, height;
  int reach;      // start points are drawn from [-reach, size + reach)
  int maxLength;  // each end lies at most this far from the start on each axis
  int strokes;    // strokes of one picture
  int pictures;
  // Strokes in the order of their start rows, top first, as a card's scan
  // gives them: drawn last-first, the painted part then grows from the
  // bottom up, and most strokes are passed over by their columns' feet.
  bool scanOrder = false;
};

void PrintTo(const BehindCase& c, std::ostream* os) { *os << c.label; }

class StrokesBehind : public ::testing::TestWithParam<BehindCase> {};

// Pictures of many strokes in random colours: drawn forward by the reference
// drawer, and last-first with lineBehind, over the whole canvas and into
// three bands of rows each with its own record of painted pixels. In random
// order the painted feet of the columns rise late and hold holes; in scan
// order they rise steadily, and strokes are passed over whole or walked only
// above them. Small and odd sizes put groups of columns against the edges.
TEST_P(StrokesBehind, LastFirstPaintsWhatForwardPaints) {
  const BehindCase& p = GetParam();
  std::mt19937 rng(20261212u + static_cast<unsigned>(p.width * 31 + p.height));
  std::uniform_int_distribution<int> xs(-p.reach, p.width + p.reach - 1), ys(-p.reach, p.height + p.reach - 1);
  std::uniform_int_distribution<int> offset(-p.maxLength, p.maxLength);
  std::uniform_int_distribution<std::uint32_t> colours(0, 0xFFFFFFu);
  std::uniform_int_distribution<int> rows(0, p.height);
  for (int picture = 0; picture < p.pictures; ++picture) {
    std::vector<std::pair<Stroke, std::uint32_t>> strokes;
    for (int n = 0; n < p.strokes; ++n) {
      const int x0 = xs(rng), y0 = ys(rng);
      strokes.push_back({Stroke{x0, y0, x0 + offset(rng), y0 + offset(rng)}, 0xFF000000u | colours(rng)});
    }
    if (p.scanOrder) {
      std::stable_sort(strokes.begin(), strokes.end(), [](const auto& a, const auto& b) { return a.first.y0 < b.first.y0; });
    }
    Canvas want(p.width, p.height);
    for (const auto& [s, colour] : strokes) referenceLine(want, s, colour, 0, p.height);

    Canvas whole(p.width, p.height);
    UnpaintedRows unpainted(p.width, 0, p.height);
    for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) whole.lineBehind(it->first, it->second, unpainted);
    ASSERT_EQ(firstDifference(whole, want), "") << "picture " << picture;

    int a = rows(rng), b = rows(rng);
    if (a > b) std::swap(a, b);
    Canvas banded(p.width, p.height);
    for (const auto& [begin, end] : {std::pair{0, a}, std::pair{a, b}, std::pair{b, p.height}}) {
      UnpaintedRows band(p.width, begin, end);
      for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) banded.lineBehind(it->first, it->second, band);
    }
    ASSERT_EQ(firstDifference(banded, want), "") << "picture " << picture << " in bands split at " << a << ", " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StrokesBehind,
    ::testing::Values(BehindCase{"tiny", 9, 7, 12, 30, 60, 300},          // every octant, narrower than a group of columns
                      BehindCase{"odd_groups", 130, 37, 40, 60, 400, 60}, // part of a group of columns at the right
                      BehindCase{"card", 700, 525, 20, 40, 150000, 3},    // short strokes, dense as a card's
                      BehindCase{"long", 300, 200, 1400, 3000, 60, 30},   // longer than the fixed-point table
                      BehindCase{"card_scan", 700, 525, 100, 100, 150000, 3, true},  // a card's reach, in scan order
                      BehindCase{"odd_scan", 101, 67, 30, 30, 6000, 20, true}),      // groups cut by the right edge
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace greetcard
