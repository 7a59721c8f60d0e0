// Where everything stands on the window, in pixels from the top left corner
// of its client area (and of the screen, for the prompt). The window, its
// tests and the smoke test's geometry tool all read it from here.
#pragma once

#include <algorithm>
#include <climits>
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
// The first row of the surface below the canvas (the save tick's track is
// below it).
inline constexpr int kBelowCanvas = kPicture1.top + kPicture1.height;
// The buttons stand this far below the canvas and this far left of its
// right edge; together they are this high.
inline constexpr int kButtonsGap = kCommand5.top - kBelowCanvas;
inline constexpr int kButtonsRightInset = kSurfaceWidth - (kCommand5.left + kCommand5.width);
inline constexpr int kButtonsHeight = kCommand2.top + kCommand2.height - kCommand5.top;
inline constexpr int kButtonsWidth = kCommand3.width;
// The canvas' view is never made smaller than this share of the canvas, each
// way (the rest of it scrolls).
inline constexpr int kLeastViewShare = 4;

// Where the form's parts stand, in logical pixels from the top left corner of
// the window's client area, at a whole pixel scale on a screen of a ratio.
//
// The canvas and the window's surface are shown at the pixel scale: each of
// their pixels a square of pixelScale device pixels, so their boxes are the
// form's boxes moved by pixelScale / ratio (scaledBox). The buttons and their
// captions are text, shown at the screen's ratio like every other text (the
// prompt's, the menus'): their sizes are the form's, in logical pixels, and
// they stand below the canvas' view, at its right edge. The view holds the
// canvas whole when the window is large enough; in a smaller window the view
// shrinks and the canvas scrolls in it, and the buttons move up and left with
// the view's corner, so they are always in the window. At scale 1 on a
// screen of ratio 1, with room for the form, every part is at the form's own
// place.
struct FormLayout {
  Box view;      // the canvas' view, scroll bars included
  int canvasWidth, canvasHeight;  // the canvas at the pixel scale (the view's content)
  Box command5, command3, command2;
  int width, height;  // the whole form for this view
  // The surface's rows below the canvas (the save tick's track) move up with
  // the view's bottom when the view is shortened: by this many device pixels
  // (0 or less), from the first row of the view's bottom on.
  int belowShiftDevice;
  // The name prompt's top left corner, from the screen's top left corner:
  // just below the view, as far from it as the form has it.
  int promptLeft, promptTop;
};

// The layout for a client area of clientWidth x clientHeight logical pixels
// (INT_MAX each way: as large as the form wants); `scrollBar` is the
// thickness of a scroll bar, in logical pixels.
inline FormLayout formLayout(int pixelScale, double devicePixelRatio, int clientWidth, int clientHeight,
                             int scrollBar) {
  const double factor = pixelScale / devicePixelRatio;
  const Box canvas = scaledBox(kPicture1, pixelScale, devicePixelRatio);
  const auto logical = [factor](int pixels) { return static_cast<int>(std::ceil(pixels * factor - kEdgeTolerance)); };
  FormLayout l{};
  l.canvasWidth = logical(kPicture1.width);
  l.canvasHeight = logical(kPicture1.height);
  // Below the canvas, the buttons never come closer than the save tick's
  // track, which is shown at the pixel scale.
  const int gap = std::max(kButtonsGap, logical(kButtonsGap));
  const int roomWidth = std::max(0, clientWidth - canvas.left);
  const int roomHeight = std::max(0, clientHeight - canvas.top - gap - kButtonsHeight);
  // Scroll bars take room from the view where the canvas does not fit.
  bool across = l.canvasWidth > roomWidth;
  bool down = l.canvasHeight + (across ? scrollBar : 0) > roomHeight;
  across = l.canvasWidth + (down ? scrollBar : 0) > roomWidth;
  const int least = kButtonsWidth + kButtonsRightInset - canvas.left;
  const int viewWidth = std::max({std::min(l.canvasWidth + (down ? scrollBar : 0), roomWidth),
                                  std::min(l.canvasWidth, l.canvasWidth / kLeastViewShare + scrollBar), least});
  const int viewHeight = std::max(std::min(l.canvasHeight + (across ? scrollBar : 0), roomHeight),
                                  std::min(l.canvasHeight, l.canvasHeight / kLeastViewShare + scrollBar));
  l.view = Box{canvas.left, canvas.top, viewWidth, viewHeight};
  const int right = l.view.left + l.view.width;
  const int bottom = l.view.top + l.view.height;
  const auto button = [right, bottom, gap](const Box& form) {
    const int formRight = form.left + form.width;
    return Box{right - (kSurfaceWidth - formRight) - form.width, bottom + gap + (form.top - kCommand5.top), form.width,
               form.height};
  };
  l.command5 = button(kCommand5);
  l.command3 = button(kCommand3);
  l.command2 = button(kCommand2);
  l.width = right;
  l.height = bottom + gap + kButtonsHeight;
  if (viewHeight < l.canvasHeight) {
    // The view's bottom, against the canvas' bottom on the surface, in device pixels.
    l.belowShiftDevice =
        std::min(0, static_cast<int>(std::lround(bottom * devicePixelRatio)) - kBelowCanvas * pixelScale);
  }
  l.promptLeft = static_cast<int>(std::floor(kPromptLeft * factor + kEdgeTolerance));
  l.promptTop = bottom + static_cast<int>(std::floor((kPromptTop - kBelowCanvas) * factor + kEdgeTolerance));
  return l;
}

// The form's smallest layout: the canvas' view a quarter of the canvas each
// way (at least as wide as the buttons), the rest of the canvas scrolling.
inline FormLayout leastFormLayout(int pixelScale, double devicePixelRatio, int scrollBar) {
  return formLayout(pixelScale, devicePixelRatio, 0, 0, scrollBar);
}

// The whole pixel scale the form is shown at on a screen of that ratio whose
// free area, less the window's frame, is room (logical pixels): the nearest
// whole number to the ratio; at a ratio between two whole numbers the one
// below when the form would not fit the room at the nearest without
// scrolling its canvas (1.5 on a screen of 1280 x 720 logical pixels shows
// the canvas as at 1, not as at 2 scrolling). At a whole ratio the ratio
// itself, fitting or not: the canvas then scrolls.
inline int formPixelScale(double devicePixelRatio, int roomWidth, int roomHeight) {
  const int nearest = wholePixelScale(devicePixelRatio);
  const int below = std::max(1, static_cast<int>(std::floor(devicePixelRatio + kEdgeTolerance)));
  if (nearest == below) return nearest;
  const FormLayout whole = formLayout(nearest, devicePixelRatio, INT_MAX, INT_MAX, 0);
  return whole.width <= roomWidth && whole.height <= roomHeight ? nearest : below;
}

}  // namespace greetcard::window
