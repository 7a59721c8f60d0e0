// Fills a text's path on a canvas with antialiased edges, in exact integer
// arithmetic, so that a text has the same pixels on every machine.
//
// The path's curves are first cut into straight lines until each line lies
// within a quarter pixel of its curve, and every point is rounded to 1/64
// of a pixel. Each pixel then gets the share of it the path covers, reckoned
// from the signed area and the crossings of the lines through it at 1/256
// of a pixel, its contours counted even-odd; and the colour is laid over
// the pixel by that share (a pixel fully covered takes the colour).
#pragma once

#include <cstdint>

#include "core/platform/canvas.h"
#include "core/text/text_path.h"

namespace greetcard {

// Fills the path's contours (even-odd) in the opaque colour (0xFFRRGGBB);
// what lies outside the canvas is left out.
void fillTextPath(Canvas& canvas, const TextPath& path, std::uint32_t colour);

// `pixel` (0xFFRRGGBB) with `colour` laid over it by `coverage` of 255.
std::uint32_t blendOver(std::uint32_t pixel, std::uint32_t colour, int coverage);

}  // namespace greetcard
