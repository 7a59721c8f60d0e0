/*
 * Prints a line by laying it out, building its outline with the baseline the font's ascent below
 * y, and optionally filling the text's box with the background. It then fills the outline piece by
 * piece in the colour.
 */
#include "core/text/print.h"

#include <algorithm>
#include <cmath>

#include "core/text/line_layout.h"
#include "core/text/text_path.h"
#include "core/text/text_raster.h"

namespace greetcard {
namespace {

// Fills the box [left, right) x [top, bottom), clipped to the canvas.
void fillBox(Canvas& canvas, const PixelBox& box, std::uint32_t colour) {
  const int left = std::max(box.left, 0), right = std::min(box.right, canvas.width());
  const int top = std::max(box.top, 0), bottom = std::min(box.bottom, canvas.height());
  for (int y = top; y < bottom; ++y) {
    std::uint32_t* row = canvas.data() + static_cast<std::ptrdiff_t>(y) * canvas.width();
    // Taking the larger of left and right keeps the range empty when the box lies wholly off one
    // side; e.g. left 900 on an 800-wide canvas fills nothing.
    std::fill(row + left, row + std::max(left, right), colour);
  }
}

}  // namespace

void printText(Canvas& canvas, int x, int y, std::uint32_t colour, std::string_view utf8,
               std::optional<std::uint32_t> background, int scale) {
  if (scale < 1 || scale > kTextScales) return;
  const FontTable& font = cardFontTable();
  // Index into the font's per-scale tables: scale 2 reads entry 1.
  const auto s = static_cast<std::size_t>(scale - 1);
  const LineLayout line = layOutLine(font, utf8, scale);
  const TextPath path = lineOutline(font, line, x, y + font.ascent[s], scale);
  if (background) {
    // The advance box, in whole pixels, and every pixel an antialiased glyph
    // edge touches.
    const PixelBox glyphs = outlineBox(path);
    // The fill reaches one pixel past the outline's box and is never smaller than the advance box;
    // e.g. x 10 with width 640 (10 pixels in 26.6) gives right at least 20.
    const PixelBox box{std::min(x, glyphs.left - 1), std::min(y, glyphs.top - 1),
                       std::max(static_cast<int>(std::ceil(x + line.width / 64.)), glyphs.right + 1),
                       std::max(static_cast<int>(std::ceil(y + font.height[s] / 64.)), glyphs.bottom + 1)};
    fillBox(canvas, box, *background);
  }
  // Each piece shares no pixel column with another, so each fill stays small.
  for (const TextPath& piece : separatePieces(path)) fillTextPath(canvas, piece, colour);
}

}  // namespace greetcard
