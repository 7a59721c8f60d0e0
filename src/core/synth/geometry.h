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

}  // namespace greetcard
