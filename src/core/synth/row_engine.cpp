/*
 * Runs the chain over a stretch of one row in passes: orbit steps, then polar terms, then the
 * field-carrying statements column by column, then palette values, then strokes. When chainPath()
 * chose the vector path at construction, WideRowChain takes the whole row instead.
 */
#include "core/synth/row_engine.h"

namespace greetcard {

RowChain::RowChain(const Params& p, const Palette& pal, const ScanGeometry& geometry)
    : params_(p),
      palette_(pal),
      geometry_(geometry),
      orbitStep_(geometry.orbitStep(p.korakfi1)),
      formulas_(formulasOf(p)),
      columnX_(static_cast<std::size_t>(geometry.columns)),
      rowY_(static_cast<std::size_t>(geometry.rows)),
      orbits_(static_cast<std::size_t>(geometry.columns)) {
  for (int i = 0; i < geometry.columns; ++i) columnX_[i] = geometry.planeX(i);
  for (int j = 0; j < geometry.rows; ++j) rowY_[j] = geometry.planeY(j);
  // The path is read once here, so a later useChainPath() does not move a chain already made.
  if (chainPath() == ChainPath::Avx2) wide_.emplace(p, pal, geometry);
}

void RowChain::runRow(PixelFields& f, int j, int begin, int end, PixelStrokes* out) {
  if (wide_) {
    wide_->runRow(f, j, begin, end, out);
    return;
  }
  // Orbit steps advance a copy, so f receives each column's fi1 and fit only in the third pass, in
  // column order.
  PixelFields orbit = f;
  orbit.y = rowY_[j];
  for (int i = begin; i < end; ++i) {
    OrbitOf& o = orbits_[i];
    orbitStep(orbit, params_, orbitStep_, o.trig);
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
    // When polarTerms left fi unassigned, f keeps the previous column's fi.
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
  for (int i = begin; i < end; ++i) out[i - begin] = strokesOf(orbits_[i].values, i, j, geometry_.strokeRadius);
}

}  // namespace greetcard
