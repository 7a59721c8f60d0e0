// What printing needs of the font the cards carry (DejaVu Sans), as data
// made at build time by tools/glyph-table from the font file: every glyph's
// outline, the glyph of each printable ASCII character and of the ligatures
// the font forms from them, each glyph's advance and each kerned pair's
// shift at every print scale, and the line's ascent and height. The printer
// (core/text/print.h) needs nothing else, so a card's text is the same
// wherever it is printed.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace greetcard {

// Print scales: the text at 1 to kTextScales times its size.
inline constexpr int kTextScales = 8;
// The font's size at scale 1, in pixels (12 points at 96 dots per inch).
inline constexpr int kTextPixelSize = 16;

// Lengths in 26.6 fixed point: 64 to a pixel.
using Fixed = std::int32_t;

struct FontGlyph {
  // The glyph's points and contours in FontTable's arrays.
  std::uint32_t firstPoint, pointCount;
  std::uint32_t firstContour, contourCount;
  // How far the pen moves past the glyph at each scale (26.6).
  std::array<Fixed, kTextScales> advance;
};

// Two glyphs whose pen step differs from the first one's advance when they
// stand side by side: the difference at each scale (26.6).
struct KernedPair {
  std::uint16_t left, right;
  std::array<Fixed, kTextScales> shift;
};

// Characters printed as one glyph when they follow each other.
struct FontLigature {
  std::array<char32_t, 3> characters;  // the first `length` count
  std::uint8_t length;
  std::uint16_t glyph;
};

struct FontTable {
  std::int32_t unitsPerEm;
  // The outline points of all glyphs, in 26.6 at one pixel a font unit, y
  // upwards, as the font's hinter leaves them; a tag's bit 0 marks a point on
  // the curve, bit 1 (of an off-curve point) a cubic control point.
  std::span<const std::int32_t> pointX, pointY;
  std::span<const std::uint8_t> pointTags;
  // The last point of each contour, counted from its glyph's first point.
  std::span<const std::uint16_t> contourEnds;
  std::span<const FontGlyph> glyphs;  // glyph 0 is the font's missing-glyph box
  // The glyph of each character from U+0020 to U+007E.
  std::span<const std::uint16_t> glyphOfCharacter;
  std::span<const KernedPair> kerning;      // ordered by left, then right glyph
  std::span<const FontLigature> ligatures;  // the longest first
  // At each scale: the line's ascent rounded to whole pixels (the baseline
  // stands that far below a line's top), and its height (26.6).
  std::array<std::int32_t, kTextScales> ascent;
  std::array<Fixed, kTextScales> height;
};

inline constexpr char32_t kFirstTableCharacter = 0x20;
inline constexpr char32_t kLastTableCharacter = 0x7E;

// The table of the carried font (made at build time).
const FontTable& cardFontTable();

}  // namespace greetcard
