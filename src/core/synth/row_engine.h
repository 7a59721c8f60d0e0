// The per-pixel chain run a row at a time: the fast path of every scan. It
// gives exactly what runPixel gives, pixel after pixel.
#pragma once

#include <optional>
#include <vector>

#include "core/synth/chain.h"
#include "core/synth/chain_simd.h"

namespace greetcard {

// The chain prepared for one picture at one scale: the formula numbers are
// picked once, and the plane x of every column and y of every row are
// computed once (on the card by placePixel's expressions: the same doubles
// every time). On the card runRow() gives what runPixel gives at each column.
// Where chainPath() is the vector path, a row is computed by WideRowChain,
// which gives the same strokes.
class RowChain {
 public:
  // Keeps references to the parameters and the palette.
  RowChain(const Params& p, const Palette& pal, const ScanGeometry& geometry = ScanGeometry());

  // Runs the chain at columns [begin, end) of row j, in that order, into
  // out[0, end - begin); gives the same fields and strokes as runPixel() column
  // after column. polarpos reads no field that another statement may carry
  // on (only the plane point and the orbit angle travelled, a plain sum), so
  // it runs first for the whole stretch, on a copy of the fields; the
  // statements that carry fields on then run column after column on its
  // results, up to the limited barva; the palette values and colour, which
  // read only that barva, and then the strokes come last, each for the whole
  // stretch. Independent pixels in one loop let the processor overlap their
  // sines and cosines.
  void runRow(PixelFields& f, int j, int begin, int end, PixelStrokes* out);

 private:
  // What polarpos gives at one column, and the column's limited barva.
  struct OrbitOf {
    double fi1, fit, r, fi;
    bool fiAssigned;
    double barva;  // limited, for the colour and strokes
    PaletteValues values;
    PixelTrig trig;
  };

  const Params& params_;
  const Palette& palette_;
  ScanGeometry geometry_;
  double orbitStep_;  // orbit step per position
  Formulas formulas_;
  std::vector<double> columnX_;
  std::vector<double> rowY_;
  std::vector<OrbitOf> orbits_;
  std::optional<WideRowChain> wide_;  // the vector path, when this chain takes it
};

}  // namespace greetcard
