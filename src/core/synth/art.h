// A card's art as a pure function of its name: the recipe (seed, palette,
// parameters) and the scan that paints 701 x 526 pixel positions, each with
// two mirrored strokes, on a black canvas: at once on several threads, or
// row by row for a window that shows the painting as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/canvas.h"
#include "core/synth/chain.h"
#include "core/synth/geometry.h"
#include "core/synth/palette.h"
#include "core/synth/params.h"

namespace greetcard {

class RowChain;

// Everything a card's art is made from.
struct Recipe {
  std::string name;       // `t` — the name as typed (already accepted)
  std::int32_t seed = 0;  // `seed` — seed derived from the name
  Palette palette;
  Params params;
};

// Resets and seeds a generator from the name's seed, then draws the palette
// and the parameters (20 values in all). The name must be one checkName
// accepts.
Recipe makeRecipe(std::string_view acceptedName);

// Fields at the start of a scan: the orbit at its start and the channel values
// left by the palette (its last row); everything else 0.
PixelFields startFields(const Palette& palette);

// The art painted row by row, so that a caller can show the canvas and handle
// events between rows. Every painting starts from the same fields as every
// other way of painting the recipe (startFields) and carries them from pixel
// to pixel itself.
class ArtRows {
 public:
  // Keeps a reference to the recipe, which must outlive the painter.
  explicit ArtRows(const Recipe& recipe, const ScanGeometry& geometry = ScanGeometry());
  ~ArtRows();
  ArtRows(const ArtRows&) = delete;
  ArtRows& operator=(const ArtRows&) = delete;

  // Runs the chain at every column of scan row j and draws its strokes.
  void paint(Canvas& canvas, int j);

  // The fields as the last pixel painted left them.
  const PixelFields& fields() const { return fields_; }

 private:
  std::unique_ptr<RowChain> chain_;
  std::vector<PixelStrokes> row_;
  PixelFields fields_;
};

// The order in which the strokes reach the canvas. Both give the same
// pixels: every pixel ends with the colour of the last stroke, in scan order,
// that reaches it.
enum class StrokeOrder {
  // In scan order, each stroke over what is there: the order a window shows.
  Forward,
  // From the last stroke back, each only into pixels no later stroke has
  // painted; a stroke whose rows are all painted is skipped whole. Most
  // strokes of a card are covered by later ones, so this is the faster way.
  LastFirst,
};

// How the art is painted.
struct ArtOptions {
  unsigned threads = 1;                     // any count gives the same pixels
  int scale = 1;                            // 1..kMaxScale, see ScanGeometry
  StrokeOrder order = StrokeOrder::LastFirst;
  // Asked between the pieces of the painting (each row, or each chunk of
  // rows) with the share of the scan done so far, more than 0 and at most 1,
  // on the thread that called paintArt. Answering false gives the painting
  // up: paintArt then throws PaintingStopped. Empty: never asked.
  std::function<bool(double share)> progress = nullptr;
};

// A painting given up because its progress function asked for it.
struct PaintingStopped : std::exception {
  const char* what() const noexcept override { return "the painting was stopped before its end"; }
};

// Paints the whole art (no caption) on a fresh black canvas of the scale's
// size. The pixels depend on the recipe and the scale alone: with several
// threads the chain runs in pieces of the scan (see scanPiece) and each
// thread then draws, in order, every stroke that reaches its band of rows.
// The scan is taken in chunks of whole rows (the last chunk first when
// painting last-first), so memory stays bounded at any scale. Throws
// PaintingStopped when options.progress asks to stop.
Canvas paintArt(const Recipe& recipe, const ArtOptions& options = {});

// Runs the chain over the whole scan of the card and returns every pixel's
// colour and strokes in scan order. Any thread count gives the same result.
std::vector<PixelStrokes> scanStrokes(const Recipe& recipe, unsigned threads = 1);

// Runs the chain for scan positions [begin, end) of the card into
// out[begin, end) without running the positions before it. The chain carries
// a field on only where a statement fails, so it starts `warmUp` positions
// earlier from unknown fields (the orbit angle travelled is summed exactly as
// the scan sums it) and follows which carried fields have been assigned from
// known values since. When they are not all known by `begin` it starts again
// twice as far back, at worst from the start of the scan. Returns the
// position it started from.
std::size_t scanPiece(const Recipe& recipe, std::size_t begin, std::size_t end, std::size_t warmUp,
                      PixelStrokes* out);

}  // namespace greetcard
