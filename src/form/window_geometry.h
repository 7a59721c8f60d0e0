// Where everything stands on the window, in pixels from the top left corner
// of its client area (and of the screen, for the prompt). The window, its
// tests and the smoke test's geometry tool all read it from here.
#pragma once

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

}  // namespace greetcard::window
