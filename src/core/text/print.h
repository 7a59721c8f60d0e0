// Text printed into a canvas' own pixels with the font the cards carry
// (DejaVu Sans, 16 pixels a scale, unhinted, kerned), by the card's own
// code: the same pixels on every machine, in the window, from the command
// line, in the web service and in a browser.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/platform/canvas.h"
#include "core/text/font_table.h"

namespace greetcard {

// Prints one line of UTF-8 text with its top left corner at (x, y) in the
// colour given (0xFFRRGGBB); glyphs past an edge are clipped, nothing wraps.
// The baseline stands the font's rounded ascent below y. Without a
// background the glyphs are laid over what is there, so a text printed twice
// on the same spot grows bolder; with one, the text's box (its advance by
// the font's line height, grown to every pixel a glyph edge touches) is
// first filled with that colour, so a text printed again looks the same.
// `scale` (1..kTextScales) prints the text at that many times its size, for
// a card painted at that scale; at another scale nothing is printed.
// Characters outside printable ASCII print as the font's missing-glyph box.
// Safe to call from several threads at once.
void printText(Canvas& canvas, int x, int y, std::uint32_t colour, std::string_view utf8,
               std::optional<std::uint32_t> background = std::nullopt, int scale = 1);

}  // namespace greetcard
