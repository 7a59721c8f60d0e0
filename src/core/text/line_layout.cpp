/*
 * Turns one line of UTF-8 into glyphs with pen positions at a print scale. The text is decoded,
 * runs that match a ligature become its glyph, and other characters go through the ASCII table.
 * Pens then add each advance plus the kerning shift to the next glyph.
 */
#include "core/text/line_layout.h"

#include <algorithm>
#include <string>

#include "core/platform/utf8.h"

namespace greetcard {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::u32string decode(std::string_view utf8) {
  std::u32string text;
  text.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto c = decodeUtf8(utf8, pos);
    // On a byte that does not decode, the loop moves on by one byte itself and puts U+FFFD in its
    // place.
    if (!c) ++pos;
    text += c.value_or(kReplacement);
  }
  return text;
}

std::uint16_t glyphOf(const FontTable& font, char32_t c) {
  // Tabs, non-ASCII and anything outside U+0020..U+007E print as glyph 0, the missing-glyph box.
  if (c < kFirstTableCharacter || c > kLastTableCharacter) return 0;
  return font.glyphOfCharacter[c - kFirstTableCharacter];
}

// The ligature that starts at `i`, the longest first, or null.
const FontLigature* ligatureAt(const FontTable& font, const std::u32string& text, std::size_t i) {
  for (const FontLigature& l : font.ligatures) {
    if (i + l.length <= text.size() && std::equal(l.characters.begin(), l.characters.begin() + l.length,
                                                  text.begin() + static_cast<std::ptrdiff_t>(i))) {
      return &l;
    }
  }
  return nullptr;
}

Fixed shiftOf(const FontTable& font, std::uint16_t left, std::uint16_t right, int scale) {
  const auto pair = std::lower_bound(font.kerning.begin(), font.kerning.end(), std::pair{left, right},
                                     [](const KernedPair& p, const std::pair<std::uint16_t, std::uint16_t>& key) {
                                       return std::pair{p.left, p.right} < key;
                                     });
  // lower_bound relies on the kerning order by left then right glyph; a pair not in the table
  // shifts by 0.
  if (pair == font.kerning.end() || pair->left != left || pair->right != right) return 0;
  return pair->shift[static_cast<std::size_t>(scale - 1)];
}

}  // namespace

LineLayout layOutLine(const FontTable& font, std::string_view utf8, int scale) {
  const std::u32string text = decode(utf8);
  LineLayout line;
  line.glyphs.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const FontLigature* l = ligatureAt(font, text, i)) {
      line.glyphs.push_back({l->glyph, 0});
      i += l->length;
    } else {
      line.glyphs.push_back({glyphOf(font, text[i]), 0});
      ++i;
    }
  }
  const auto s = static_cast<std::size_t>(scale - 1);
  Fixed pen = 0;
  for (std::size_t k = 0; k < line.glyphs.size(); ++k) {
    PlacedGlyph& g = line.glyphs[k];
    g.pen = pen;
    pen += font.glyphs[g.glyph].advance[s];
    // The last glyph takes no shift, so width is the advances plus the shifts between neighbours;
    // empty text gives width 0.
    if (k + 1 < line.glyphs.size()) pen += shiftOf(font, g.glyph, line.glyphs[k + 1].glyph, scale);
  }
  line.width = pen;
  return line;
}

}  // namespace greetcard
