// Text printed into the canvas' own pixels with the font the program carries
// (DejaVu Sans, 16 pixels, unhinted), so that a text has the same pixels in
// the window, from the command line and on every machine.
#pragma once

#include <QFont>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/platform/canvas.h"

namespace greetcard {

// Font size of every text: 12 points at 96 dots per inch.
inline constexpr int kTextPixelSize = 16;

// The card's font at `scale` times its size (loaded from the program's
// resources on first use; needs a QGuiApplication).
QFont cardFont(int scale = 1);

// Prints one line of UTF-8 text with its top left corner at (x, y) in the
// colour given (0xFFRRGGBB); glyphs past an edge are clipped, nothing wraps.
// Without a background the glyphs are blended over what is there, so a text
// printed twice on the same spot grows bolder; with one, the text's box (its
// advance by the font's line height) is first filled with that colour, so a
// text printed again looks the same. Safe to call from several threads.
// `scale` prints the text at that many times its size, for a card painted at
// that scale.
void printText(Canvas& canvas, int x, int y, std::uint32_t colour, std::string_view utf8,
               std::optional<std::uint32_t> background = std::nullopt, int scale = 1);

}  // namespace greetcard
