// The outline of a printed line as a path: contours of straight lines and
// cubic curves in pixels (doubles), built glyph by glyph at the pen
// positions of the line's layout, and cut into pieces that no two share a
// pixel, so that each piece is filled on its own.
//
// Every number is computed as the greetings of the cards were always
// printed (by Qt's raster engine, before the card had a printer of its own):
// the same conversions of the font's quadratic curves into cubic ones, in
// the same order, with the same rounding; the same rules for a contour's
// first point, for points that repeat, for closing a contour. A printed line
// therefore has exactly the pixels it always had.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/font_table.h"
#include "core/text/line_layout.h"

namespace greetcard {

struct PathPoint {
  double x = 0, y = 0;
};

// Whether two points are the same, up to the last dozen digits of their
// values.
bool samePoint(const PathPoint& a, const PathPoint& b);

enum class PathStep : std::uint8_t {
  Start,     // starts a contour at the point
  Line,      // a straight line to the point
  Curve,     // the first control point of a cubic curve
  CurveData  // its second control point, then its end point
};

struct PathElement {
  PathPoint at;
  PathStep step;
};

// A path's elements, with the rules of a path a drawing program keeps: it
// starts as a single start at (0, 0) that the first contour's start
// replaces; a line to the point already reached, or a curve whose points
// all are that point, adds nothing; a contour is closed by a line back to
// its start unless it ends there.
class TextPath {
 public:
  TextPath() : elements_{{{0, 0}, PathStep::Start}} {}

  void moveTo(PathPoint p);
  void lineTo(PathPoint p);
  void cubicTo(PathPoint c1, PathPoint c2, PathPoint end);
  void closeContour();
  // Appends another path's contours, as they stand.
  void append(const TextPath& other);

  // No contour at all: only the single start.
  bool empty() const { return elements_.size() == 1 && elements_.front().step == PathStep::Start; }
  const std::vector<PathElement>& elements() const { return elements_; }

 private:
  void startAgainIfClosed();

  std::vector<PathElement> elements_;
  std::size_t contourStart_ = 0;
  bool closed_ = false;  // the last contour was closed: the next step starts another
};

// The outline of glyph `glyph` of the table with its pen at (penX, penY)
// (26.6 fixed point, y downwards) at `scale`, added to `path`.
void addGlyphOutline(TextPath& path, const FontTable& font, std::uint16_t glyph, Fixed penX, Fixed penY, int scale);

// The outline of a laid-out line whose baseline starts at (x, baseline)
// (whole pixels).
TextPath lineOutline(const FontTable& font, const LineLayout& line, int x, int baseline, int scale);

// The path's contours grouped into pieces that share no column of pixels: a
// contour may touch the columns its control points reach and the one on
// either side; contours whose columns meet share a piece. Filling the pieces
// one after another gives every pixel what filling the whole path gives it,
// and keeps each filling small.
std::vector<TextPath> separatePieces(const TextPath& path);

// The smallest box of whole pixels that holds every point of the path's
// lines and curves (a curve's own extremes, not its control points), as
// [left, right) x [top, bottom); an empty path gives the box of (0, 0).
struct PixelBox {
  int left, top, right, bottom;
};
PixelBox outlineBox(const TextPath& path);

}  // namespace greetcard
