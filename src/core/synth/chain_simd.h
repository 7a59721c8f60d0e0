// The chain with its sines, cosines and arctangents taken several pixels at
// a time, and the choice between that and the plain one-pixel-at-a-time
// chain. The vector math functions do not round every result as the C
// library's scalar functions do (they may differ in the last bits), so a
// path is offered only when the art of every distinct picture painted
// through it equals the reference of their digests (tools/check-pictures).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/synth/chain.h"
#include "core/synth/geometry.h"

namespace greetcard {

enum class ChainPath {
  Scalar,  // one pixel at a time with the C library's sin, cos and atan
  Avx2,    // four pixels at a time with glibc's vector math (libmvec) for AVX2 and FMA
};

inline constexpr ChainPath kChainPaths[] = {ChainPath::Scalar, ChainPath::Avx2};

// "scalar", "avx2".
std::string_view chainPathName(ChainPath path);
// The path of that name, or nullopt.
std::optional<ChainPath> chainPathNamed(std::string_view name);

// Whether this process can take the path: the vector path needs x86-64 and
// AVX2 and FMA as the C library sees them (glibc.cpu.hwcaps tunables
// included), the very test by which glibc picks the AVX2 version of its
// vector functions.
bool chainPathAvailable(ChainPath path);

// The path every chain made from now on takes. Unless useChainPath() said
// otherwise, the environment variable GREETCARD_CHAIN decides (scalar, avx2
// or auto); auto or no variable takes the fastest path available. A name it
// does not know, or a path this machine cannot take, is reported once on
// stderr and the fastest available path is taken: every path paints the same
// pictures.
ChainPath chainPath();

// Makes every chain made from now on take `path`; false (and nothing
// changes) when this process cannot take it.
bool useChainPath(ChainPath path);

// Whether this build rounds a product before adding to it, as every
// statement of the chain must (compiled like the rest of the core, with
// -ffp-contract=off: false means the flag did not reach it).
bool multiplyAddRoundsTwice();

// The orbit step and the polar terms of one position (orbitStep and
// polarTerms of chain.h) with the sines, cosines and arctangent of `path`:
// the values a row of that path gives at the same position. Returns whether
// fi was assigned.
bool polarStep(ChainPath path, PixelFields& f, const Params& p, double step, PixelTrig& t);

// The vector path of RowChain::runRow: the same statements in the same order
// at each pixel, with the sines and cosines of the orbit angle, the distance
// and the stroke angles and the arctangent of the polar angle taken four
// pixels at a time.
class WideRowChain {
 public:
  WideRowChain(const Params& p, const Palette& pal, const ScanGeometry& geometry);

  // Runs the chain at columns [begin, end) of row j into out[0, end - begin),
  // carrying the fields on exactly as RowChain::runRow does.
  void runRow(PixelFields& f, int j, int begin, int end, PixelStrokes* out);

 private:
  const Params& params_;
  const Palette& palette_;
  ScanGeometry geometry_;
  double orbitStep_;
  Formulas formulas_;
  std::vector<double> columnX_, rowY_;
  // A value a column, padded to whole vectors.
  std::vector<double> fi1_, fit_, sinFit_, cosFit_, r_, sinR_, cosR_, quotient_, atan_, barva_;
  std::vector<unsigned char> fiAssigned_;
  std::vector<PaletteValues> values_;
  std::vector<double> redAngle_, greenAngle_, sinRed_, cosRed_, sinGreen_, cosGreen_;
};

}  // namespace greetcard
