// The card's font as Qt is asked for it: the carried DejaVu Sans at 16
// pixels a scale, unhinted, kerned, from no other font. The glyph table is
// read off Qt's layout of this font, and the tests' reference printer prints
// with it.
#pragma once

#include <QFont>
#include <QString>

#include "core/text/font_table.h"

namespace greetcard {

inline QFont cardQFont(const QString& family, int scale) {
  QFont font(family);
  font.setPixelSize(kTextPixelSize * scale);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::NoSubpixelAntialias));
  font.setKerning(true);
  return font;
}

}  // namespace greetcard
