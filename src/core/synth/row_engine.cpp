#include "core/synth/row_engine.h"

namespace greetcard {

RowChain::RowChain(const Params& p, const Palette& pal) : params_(p), palette_(pal), formulas_(formulasOf(p)) {
  for (int i = 0; i < kScanColumns; ++i) columnX_[i] = i / kDx - kPolx;
  for (int j = 0; j < kScanRows; ++j) rowY_[j] = kPoly - j / kDy;
}

void RowChain::runRow(PixelFields& f, int j, int begin, int end, PixelStrokes* out) {
  PixelFields orbit = f;
  orbit.y = rowY_[j];
  for (int i = begin; i < end; ++i) {
    OrbitOf& o = orbits_[i];
    orbitStep(orbit, params_, o.trig);
    o.fi1 = orbit.fi1;
    o.fit = orbit.fit;
  }
  for (int i = begin; i < end; ++i) {
    OrbitOf& o = orbits_[i];
    orbit.x = columnX_[i];
    orbit.fit = o.fit;
    o.fiAssigned = polarTerms(orbit, params_, o.trig);
    o.r = orbit.r;
    o.fi = orbit.fi;
  }
  f.y = rowY_[j];
  for (int i = begin; i < end; ++i) {
    const OrbitOf& o = orbits_[i];
    f.x = columnX_[i];
    f.fi1 = o.fi1;
    f.fit = o.fit;
    f.r = o.r;
    if (o.fiAssigned) f.fi = o.fi;
    shapeval(f, formulas_.shape, o.trig);
    channels(f, params_, formulas_.channelSet, o.trig);
    mixcolor(f, formulas_.blend, o.trig);
    limitBarva(f);
    orbits_[i].barva = f.barva;
  }
  PixelFields limited = f;
  for (int i = begin; i < end; ++i) {
    limited.barva = orbits_[i].barva;
    orbits_[i].values = paletteValues(limited, params_, palette_, orbits_[i].trig);
  }
  for (int i = begin; i < end; ++i) out[i - begin] = strokesOf(orbits_[i].values, i, j);
}

}  // namespace greetcard
