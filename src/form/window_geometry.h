// Where everything stands on the window, in pixels from the top left corner
// of its client area (and of the screen, for the prompt). The window, its
// tests and the smoke test's geometry tool all read it from here.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/synth/geometry.h"

namespace greetcard::window {

// A rectangle: left, top, width, height.
struct Box {
  int left, top, width, height;
  constexpr int centreX() const { return left + width / 2; }
  constexpr int centreY() const { return top + height / 2; }
};

// `Picture1`, the canvas, at its own size.
inline constexpr Box kPicture1{32, 24, kWidth, kHeight};
// The buttons.
inline constexpr Box kCommand5{656, 576, 73, 17};   // "repeat"
inline constexpr Box kCommand3{616, 600, 113, 17};  // "save on C:\wimgx"
inline constexpr Box kCommand2{696, 624, 33, 17};   // "exit"
// Pixel size of the buttons' captions, small enough for 17-pixel buttons.
inline constexpr int kButtonTextPixelSize = 11;

// The window's own drawing surface reaches the right edge of the canvas and
// the bottom edge of the lowest button; the window is never smaller.
inline constexpr int kSurfaceWidth = kPicture1.left + kPicture1.width;
inline constexpr int kSurfaceHeight = kCommand2.top + kCommand2.height;

// The asterisk the greeting leaves on the window's surface.
inline constexpr int kAsteriskX = 1;
inline constexpr int kAsteriskY = 1;

// The progress tick of a save: after column i a white line at
// x = i + kTickLeadOffset and a black line at x = i + kTickTrailOffset, both
// from y kTickTop to kTickBottom (the end point is not painted, as with every
// line).
inline constexpr int kTickTop = 560;
inline constexpr int kTickBottom = 567;
inline constexpr int kTickLeadOffset = 31;
inline constexpr int kTickTrailOffset = 29;

// Top left corner of the name prompt, from the screen's top left corner (just
// below the canvas of a maximised window).
inline constexpr int kPromptLeft = 33;
inline constexpr int kPromptTop = 580;

// On a screen of more than one device pixel per logical pixel (a high-density
// screen, or a scale factor), the canvas and the window's surface show each of
// their pixels as a square of whole device pixels, so strokes and caption stay
// crisp. The nearest whole number to the screen's ratio (halves up), at least 1.
inline int wholePixelScale(double devicePixelRatio) {
  return std::max(1, static_cast<int>(std::floor(devicePixelRatio + 0.5)));
}

// How far a product of whole numbers and the ratio may stray from a whole
// number and still count as one (1.5 x 2 / 1.5 must give 2, not 2.0000001).
inline constexpr double kEdgeTolerance = 1e-9;

// A box of the form, in logical pixels, at a whole pixel scale on a screen of
// that ratio: every edge moves to wholeScale / devicePixelRatio times its
// place, so the form looks on the screen's device pixels as it looks at the
// whole scale. Left and top edges round down, right and bottom edges up, so a
// box always holds its content. At a whole ratio every box stays where it is.
inline Box scaledBox(const Box& box, int wholeScale, double devicePixelRatio) {
  const double factor = wholeScale / devicePixelRatio;
  const auto down = [factor](int edge) { return static_cast<int>(std::floor(edge * factor + kEdgeTolerance)); };
  const auto up = [factor](int edge) { return static_cast<int>(std::ceil(edge * factor - kEdgeTolerance)); };
  const int left = down(box.left);
  const int top = down(box.top);
  return Box{left, top, up(box.left + box.width) - left, up(box.top + box.height) - top};
}

// The window's own surface as a box from the corner.
inline constexpr Box kSurface{0, 0, kSurfaceWidth, kSurfaceHeight};

// The whole pixel scale the form is shown at on a screen of that ratio whose
// free area is room (logical pixels): the nearest whole number to the ratio;
// at a ratio between two whole numbers the one below when the form would not
// fit the room at the nearest (1.5 on a screen of 1280 x 720 logical pixels
// shows the form as at 1, not as at 2 with scrolling). At a whole ratio the
// ratio itself, fitting or not: the window then scrolls.
inline int formPixelScale(double devicePixelRatio, int roomWidth, int roomHeight) {
  const int nearest = wholePixelScale(devicePixelRatio);
  const int below = std::max(1, static_cast<int>(std::floor(devicePixelRatio + kEdgeTolerance)));
  if (nearest == below) return nearest;
  const Box form = scaledBox(kSurface, nearest, devicePixelRatio);
  return form.width <= roomWidth && form.height <= roomHeight ? nearest : below;
}

}  // namespace greetcard::window
