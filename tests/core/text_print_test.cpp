// The card's text printer on its own (its pixels are held to Qt's in
// tests/text): what it touches, what clipping at the right edge keeps, what
// a background fills, what the table lays out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/text/font_table.h"
#include "core/text/line_layout.h"
#include "core/text/print.h"

namespace greetcard {
namespace {

constexpr std::uint32_t kGround = 0xFF336699u;

// The box of pixels that differ from kGround; empty when right < left.
struct Box {
  int left, top, right, bottom;
};
Box inked(const Canvas& c) {
  Box b{c.width(), c.height(), -1, -1};
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      if (c.pixel(x, y) == kGround) continue;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

TEST(TextPrint, InkStaysNearTheLinesBox) {
  for (int scale = 1; scale <= kTextScales; ++scale) {
    Canvas c(300 * scale, 40 * scale, kGround);
    const int x = 5 * scale, y = 7 * scale;
    printText(c, x, y, kWhite, "Hamburg, 2026", std::nullopt, scale);
    const Box b = inked(c);
    const int width = (layOutLine(cardFontTable(), "Hamburg, 2026", scale).width + 63) / 64;
    ASSERT_LE(b.left, b.right) << "nothing printed at scale " << scale;
    EXPECT_GE(b.left, x - 1);
    EXPECT_LE(b.right, x + width + 1);
    EXPECT_GE(b.top, y);
    EXPECT_LE(b.bottom, y + (cardFontTable().height[static_cast<std::size_t>(scale - 1)] + 63) / 64);
  }
}

TEST(TextPrint, BlankTextsAndScalesOutOfRangePrintNothing) {
  struct Case {
    std::string text;
    int scale;
  };
  for (const Case& c : {Case{"", 1}, Case{"      ", 3}, Case{"ana", 0}, Case{"ana", kTextScales + 1}, Case{"ana", -2}}) {
    Canvas canvas(200, 60, kGround);
    printText(canvas, 10, 10, kBlack, c.text, std::nullopt, c.scale);
    EXPECT_GT(inked(canvas).left, inked(canvas).right) << "'" << c.text << "' at scale " << c.scale;
  }
}

// A line cut by the canvas' right edge keeps exactly the pixels it has on a
// wider canvas; a line wholly outside leaves the canvas as it was.
TEST(TextPrint, TheRightEdgeCutsWithoutMovingAPixel) {
  const std::string line = "waldemar, I wish you a happy new year 2026      greetcard.example.org";
  for (int scale = 1; scale <= kTextScales; ++scale) {
    Canvas wide(700 * scale, 30 * scale, kGround);
    printText(wide, 10 * scale, 5 * scale, kWhite, line, std::nullopt, scale);
    for (const int cut : {37, 300, 433}) {
      Canvas narrow(cut * scale, 30 * scale, kGround);
      printText(narrow, 10 * scale, 5 * scale, kWhite, line, std::nullopt, scale);
      for (int y = 0; y < narrow.height(); ++y) {
        for (int x = 0; x < narrow.width(); ++x) {
          ASSERT_EQ(narrow.pixel(x, y), wide.pixel(x, y)) << "(" << x << ", " << y << ") at scale " << scale;
        }
      }
    }
    Canvas beyond(100, 30 * scale, kGround);
    printText(beyond, 120, 5 * scale, kWhite, line, std::nullopt, scale);
    printText(beyond, 10, 40 * scale, kWhite, line, std::nullopt, scale);
    printText(beyond, 10, -40 * scale, kWhite, line, std::nullopt, scale);
    EXPECT_GT(inked(beyond).left, inked(beyond).right) << "a line off the canvas printed at scale " << scale;
  }
}

// With a background, printing the same text again changes nothing: the box
// is filled first and covers every pixel the glyphs touch.
TEST(TextPrint, ABackgroundMakesPrintingAgainChangeNothing) {
  for (int scale = 1; scale <= kTextScales; ++scale) {
    Canvas c(120 * scale, 30 * scale, kGround);
    printText(c, scale, scale, kBlack, "*k/ W", kWhite, scale);
    const Canvas once = c;
    printText(c, scale, scale, kBlack, "*k/ W", kWhite, scale);
    for (int y = 0; y < c.height(); ++y) {
      for (int x = 0; x < c.width(); ++x) ASSERT_EQ(c.pixel(x, y), once.pixel(x, y)) << x << ", " << y;
    }
    const Box b = inked(c);
    EXPECT_LE(b.left, scale) << "the box starts at the text's left";
    EXPECT_LE(b.top, scale) << "the box starts at the text's top";
  }
}

// The layout: ligatures of the font, longest first; kerned pairs closer than
// their advances; characters outside the table as the missing-glyph box.
TEST(TextLayout, LigaturesKerningAndMissingCharacters) {
  const FontTable& font = cardFontTable();
  EXPECT_EQ(layOutLine(font, "ffi", 1).glyphs.size(), 1u);
  EXPECT_EQ(layOutLine(font, "fffi", 1).glyphs.size(), 2u);
  EXPECT_EQ(layOutLine(font, "f f", 1).glyphs.size(), 3u);
  const LineLayout av = layOutLine(font, "AV", 1);
  ASSERT_EQ(av.glyphs.size(), 2u);
  EXPECT_LT(av.glyphs[1].pen, font.glyphs[av.glyphs[0].glyph].advance[0]) << "A and V are kerned";
  const LineLayout other = layOutLine(font, "a\xC5\xBE\xFF" "a", 1);  // a, ž, an invalid byte, a
  ASSERT_EQ(other.glyphs.size(), 4u);
  EXPECT_EQ(other.glyphs[1].glyph, 0);
  EXPECT_EQ(other.glyphs[2].glyph, 0);
  for (int scale = 2; scale <= kTextScales; ++scale) {
    EXPECT_NEAR(layOutLine(font, "happy new year", scale).width, layOutLine(font, "happy new year", 1).width * scale,
                8 * scale)
        << "the line grows with the scale";
  }
}

}  // namespace
}  // namespace greetcard
