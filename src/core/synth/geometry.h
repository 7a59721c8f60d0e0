// The card's geometry: the canvas, the plane window it shows, the positions a
// scan visits and the reach of a stroke. Every layer that needs a size of the
// card takes it from here.
#pragma once

#include <cstddef>

namespace greetcard {

// Canvas size in pixels; the scan visits columns 0..kWidth and rows 0..kHeight.
inline constexpr int kWidth = 700;    // `sir`
inline constexpr int kHeight = 525;   // `vis`
// Plane window: 12 x 9 units centred on the origin, y growing upwards.
inline constexpr int kPlaneUnitsX = 12;
inline constexpr int kPlaneUnitsY = 9;
inline constexpr double kPolx = kPlaneUnitsX / 2.0;                         // `polx` — half width, plane units
inline constexpr double kPoly = kPlaneUnitsY / 2.0;                         // `poly` — half height, plane units
inline constexpr double kDx = static_cast<double>(kWidth) / kPlaneUnitsX;   // `dx` — pixels per unit across
inline constexpr double kDy = static_cast<double>(kHeight) / kPlaneUnitsY;  // `dy` — pixels per unit down

// Pixel positions a scan visits: columns 0..700 by rows 0..525, numbered in
// scan order (row by row).
inline constexpr int kScanColumns = kWidth + 1;
inline constexpr int kScanRows = kHeight + 1;
inline constexpr std::size_t kScanPositions = static_cast<std::size_t>(kScanRows) * kScanColumns;

// Radius of the circle that holds the stroke ends, pixels.
inline constexpr double kStrokeRadius = 100;
// Rows beyond a band that a stroke can start from and still reach the band.
inline constexpr int kStrokeReach = static_cast<int>(kStrokeRadius) + 1;

// Largest scale a card can be painted at.
inline constexpr int kMaxScale = 8;

// A scan at scale N paints the same card at N times the size, re-painted
// rather than enlarged:
//   - the canvas is 700N x 525N pixels;
//   - every pixel position (i, j) of the card becomes N x N positions
//     (Ni + a, Nj + b), a and b in 0..N-1, so the scan visits 701N columns by
//     526N rows, row by row, each row left to right;
//   - position (I, J) stands at the plane point x = I / (N dx) - polx,
//     y = poly - J / (N dy);
//   - the orbit advances by korakfi1 / N^2 per position, so that a whole scan
//     travels the same angle as the card's;
//   - the strokes are N times as long (their ends on the circle of radius
//     100N around the position) and lines stay one pixel wide.
// Every other statement of the chain is the card's, in the same order, and
// fields carry on from position to position in scan order. N = 1 is the card.
struct ScanGeometry {
  explicit constexpr ScanGeometry(int n = 1)
      : scale(n),
        width(kWidth * n),
        height(kHeight * n),
        columns(kScanColumns * n),
        rows(kScanRows * n),
        positions(static_cast<std::size_t>(kScanColumns * n) * static_cast<std::size_t>(kScanRows * n)),
        strokeRadius(kStrokeRadius * n),
        strokeReach(static_cast<int>(kStrokeRadius) * n + 1),
        pixelsPerUnitX(kDx * n),
        pixelsPerUnitY(kDy * n),
        orbitDivisor(static_cast<double>(n) * n) {}

  int scale;
  int width, height;        // canvas, pixels
  int columns, rows;        // positions the scan visits
  std::size_t positions;    // columns x rows
  double strokeRadius;      // pixels
  int strokeReach;          // rows beyond a band a stroke can start from and still reach it
  double pixelsPerUnitX;    // N dx
  double pixelsPerUnitY;    // N dy
  double orbitDivisor;      // N^2

  double planeX(int column) const { return column / pixelsPerUnitX - kPolx; }
  double planeY(int row) const { return kPoly - row / pixelsPerUnitY; }
  // The orbit step per position for a picture whose step per card pixel is `korakfi1`.
  double orbitStep(double korakfi1) const { return korakfi1 / orbitDivisor; }
};

}  // namespace greetcard
