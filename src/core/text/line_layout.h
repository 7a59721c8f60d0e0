// A line of text laid out in the carried font: its glyphs and where the pen
// stands at each, as the cards' greetings have always been laid out: a
// glyph a character (the font's missing-glyph box for a character the
// table lacks), the font's ligatures taken longest first, and each pen step
// the glyph's advance plus the kerned pair's shift.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/font_table.h"

namespace greetcard {

struct PlacedGlyph {
  std::uint16_t glyph;  // in the font table
  Fixed pen;            // the pen's x where the glyph stands, from the line's start (26.6)
};

struct LineLayout {
  std::vector<PlacedGlyph> glyphs;
  Fixed width = 0;  // the line's advance (26.6)
};

// The layout of a UTF-8 line at `scale` (1..kTextScales); a byte that is
// not valid UTF-8 stands for the replacement character.
LineLayout layOutLine(const FontTable& font, std::string_view utf8, int scale);

}  // namespace greetcard
