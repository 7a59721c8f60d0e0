// make_glyph_table: writes, at build time, the C++ table of everything the
// card's text printer (src/core/text) needs from the font the cards carry:
// each glyph's outline as the font's hinter leaves it at one pixel a font
// unit, the glyph of every printable ASCII character and of the ligatures
// the font forms from them, every glyph's advance and every kerned pair's
// shift at each print scale, and the line's rounded ascent and height.
//
//   make_glyph_table FONT.ttf OUTPUT.cpp
//
// The advances, shifts and ligatures are read off Qt's own layout of the
// font (DejaVu Sans at 16 pixels a scale, unhinted, kerned, with design
// metrics: how the cards' greetings were always laid out); the outlines are
// read through FreeType exactly as Qt's FreeType engine loads them for a
// path. Before writing, the tool lays out thousands of random lines both
// ways, Qt's and the table's (a glyph a character, the ligatures taken
// longest first, each pen step the glyph's advance plus the pair's shift),
// and stops with an error where one glyph or pen position differs: a font
// whose layout the table cannot express never reaches a card.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "card_qfont.h"

namespace {

using greetcard::cardQFont;
constexpr int kScales = greetcard::kTextScales;
constexpr char32_t kFirstCharacter = greetcard::kFirstTableCharacter;
constexpr char32_t kLastCharacter = greetcard::kLastTableCharacter;
// A character the font lacks: it shapes to the font's missing-glyph box.
constexpr char16_t kMissing = 0xE000;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "make_glyph_table: %s\n", message.c_str());
  std::exit(1);
}

// A line laid out as a path of the text is: design metrics, one line.
struct Shaped {
  std::vector<unsigned> glyphs;
  std::vector<long> pen;  // 26.6 fixed point, from the line's start
  long width = 0;         // 26.6
};

long fixed(double v) { return std::lround(v * 64); }

Shaped shape(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.setCacheEnabled(true);
  QTextOption option = layout.textOption();
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  Shaped shaped;
  for (const QGlyphRun& run : line.glyphRuns()) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype k = 0; k < glyphs.size(); ++k) {
      shaped.glyphs.push_back(glyphs[k]);
      shaped.pen.push_back(fixed(positions[k].x()));
      if (positions[k].y() != positions[0].y()) {
        fail("a glyph is moved off the baseline in \"" + text.toStdString() + "\"");
      }
    }
  }
  shaped.width = fixed(line.horizontalAdvance());
  return shaped;
}

struct Ligature {
  std::u32string characters;
  unsigned glyph;
};

struct Table {
  std::vector<unsigned> fontGlyphs;          // the font's glyph index of each glyph of the table
  std::map<unsigned, int> index;             // font glyph -> table glyph
  std::vector<QString> sample;               // a text that shapes to the glyph alone
  std::vector<int> glyphOfCharacter;         // table glyph of each character of the range
  std::vector<Ligature> ligatures;           // longest first
  std::vector<std::array<long, kScales>> advance;
  std::map<std::pair<int, int>, std::array<long, kScales>> shift;  // kerned pairs only
  std::array<long, kScales> ascent{};        // whole pixels
  std::array<long, kScales> height{};        // 26.6
};

int addGlyph(Table& table, unsigned fontGlyph, const QString& sample) {
  const auto found = table.index.find(fontGlyph);
  if (found != table.index.end()) return found->second;
  const int k = static_cast<int>(table.fontGlyphs.size());
  table.fontGlyphs.push_back(fontGlyph);
  table.sample.push_back(sample);
  table.index[fontGlyph] = k;
  return k;
}

QString qstring(const std::u32string& s) {
  return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size()));
}

// The table's own layout of `text` at scale index `s`, as the printer does it.
Shaped model(const Table& table, const std::u32string& text, int s) {
  std::vector<int> glyphs;
  for (std::size_t i = 0; i < text.size();) {
    bool joined = false;
    for (const Ligature& l : table.ligatures) {
      if (text.compare(i, l.characters.size(), l.characters) == 0) {
        glyphs.push_back(table.index.at(l.glyph));
        i += l.characters.size();
        joined = true;
        break;
      }
    }
    if (joined) continue;
    const char32_t c = text[i++];
    glyphs.push_back(c >= kFirstCharacter && c <= kLastCharacter ? table.glyphOfCharacter[c - kFirstCharacter] : 0);
  }
  Shaped shaped;
  long pen = 0;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    shaped.glyphs.push_back(table.fontGlyphs[static_cast<std::size_t>(glyphs[k])]);
    shaped.pen.push_back(pen);
    pen += table.advance[static_cast<std::size_t>(glyphs[k])][static_cast<std::size_t>(s)];
    if (k + 1 < glyphs.size()) {
      const auto kern = table.shift.find({glyphs[k], glyphs[k + 1]});
      if (kern != table.shift.end()) pen += kern->second[static_cast<std::size_t>(s)];
    }
  }
  shaped.width = pen;
  return shaped;
}

std::string describe(const Shaped& s) {
  std::ostringstream out;
  for (std::size_t k = 0; k < s.glyphs.size(); ++k) out << s.glyphs[k] << "@" << s.pen[k] << " ";
  out << "width " << s.width;
  return out.str();
}

void checkLayout(const Table& table, const std::vector<QFont>& fonts) {
  std::mt19937 random(20101231);
  std::u32string all;
  for (char32_t c = kFirstCharacter; c <= kLastCharacter; ++c) all += c;
  const std::u32string kinds[] = {all, U" abcdefghijklmnopqrstuvwxyz", U"fil ", U"AVTWYLPFo.,-ayvw7"};
  for (int s = 0; s < kScales; ++s) {
    const QFont& font = fonts[static_cast<std::size_t>(s)];
    const QFontMetricsF metrics(font);
    for (int n = 0; n < 1500; ++n) {
      const std::u32string& from = kinds[static_cast<std::size_t>(n) % std::size(kinds)];
      const std::size_t length = 1 + random() % 130;
      std::u32string text;
      for (std::size_t k = 0; k < length; ++k) text += from[random() % from.size()];
      const QString q = qstring(text);
      const Shaped expected = shape(font, q);
      const Shaped got = model(table, text, s);
      if (expected.glyphs != got.glyphs || expected.pen != got.pen || expected.width != got.width) {
        fail("the table's layout differs from Qt's at scale " + std::to_string(s + 1) + " for \"" +
             q.toStdString() + "\":\n  Qt:    " + describe(expected) + "\n  table: " + describe(got));
      }
      if (fixed(metrics.horizontalAdvance(q)) != got.width) {
        fail("the table's width " + std::to_string(got.width) + " differs from Qt's font metrics " + std::to_string(fixed(metrics.horizontalAdvance(q))) + " at scale " + std::to_string(s + 1) + " for \"" +
             q.toStdString() + "\"");
      }
    }
  }
}

Table measure(const QString& family) {
  std::vector<QFont> fonts;
  for (int s = 1; s <= kScales; ++s) fonts.push_back(cardQFont(family, s));
  const QFont& base = fonts.front();

  Table table;
  const Shaped missing = shape(base, QString(QChar(kMissing)));
  if (missing.glyphs.size() != 1) fail("the missing-glyph box does not shape to one glyph");
  addGlyph(table, missing.glyphs[0], QString(QChar(kMissing)));
  for (char32_t c = kFirstCharacter; c <= kLastCharacter; ++c) {
    const QString text = qstring(std::u32string(1, c));
    const Shaped shaped = shape(base, text);
    if (shaped.glyphs.size() != 1) fail("a character does not shape to one glyph: " + text.toStdString());
    table.glyphOfCharacter.push_back(addGlyph(table, shaped.glyphs[0], text));
  }
  // Ligatures of two characters, then of three whose first two form one.
  std::vector<Ligature> found;
  for (char32_t a = kFirstCharacter; a <= kLastCharacter; ++a) {
    for (char32_t b = kFirstCharacter; b <= kLastCharacter; ++b) {
      const std::u32string text{a, b};
      const Shaped shaped = shape(base, qstring(text));
      if (shaped.glyphs.size() == 1) found.push_back({text, shaped.glyphs[0]});
      else if (shaped.glyphs.size() != 2) fail("two characters shape to more than two glyphs");
    }
  }
  const std::vector<Ligature> pairs = found;
  for (const Ligature& pair : pairs) {
    for (char32_t c = kFirstCharacter; c <= kLastCharacter; ++c) {
      const std::u32string text = pair.characters + c;
      const Shaped shaped = shape(base, qstring(text));
      if (shaped.glyphs.size() == 1) found.push_back({text, shaped.glyphs[0]});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Ligature& a, const Ligature& b) { return a.characters.size() > b.characters.size(); });
  for (const Ligature& l : found) addGlyph(table, l.glyph, qstring(l.characters));
  table.ligatures = found;

  table.advance.resize(table.fontGlyphs.size());
  for (int s = 0; s < kScales; ++s) {
    const QFont& font = fonts[static_cast<std::size_t>(s)];
    for (std::size_t g = 0; g < table.fontGlyphs.size(); ++g) {
      table.advance[g][static_cast<std::size_t>(s)] = shape(font, table.sample[g]).width;
    }
    for (std::size_t a = 0; a < table.fontGlyphs.size(); ++a) {
      for (std::size_t b = 0; b < table.fontGlyphs.size(); ++b) {
        const Shaped shaped = shape(font, table.sample[a] + table.sample[b]);
        if (shaped.glyphs.size() != 2 || shaped.glyphs[0] != table.fontGlyphs[a] ||
            shaped.glyphs[1] != table.fontGlyphs[b]) {
          continue;  // the two form a ligature: they never stand side by side
        }
        const long kern = shaped.pen[1] - table.advance[a][static_cast<std::size_t>(s)];
        if (kern == 0) continue;
        auto [entry, added] = table.shift.try_emplace({static_cast<int>(a), static_cast<int>(b)});
        if (added) entry->second.fill(0);
        entry->second[static_cast<std::size_t>(s)] = kern;
      }
    }
    const QFontMetricsF metrics(font);
    table.ascent[static_cast<std::size_t>(s)] = qRound(metrics.ascent());
    table.height[static_cast<std::size_t>(s)] = fixed(metrics.height());
  }
  checkLayout(table, fonts);
  return table;
}

struct Outlines {
  long unitsPerEm = 0;
  std::vector<long> x, y;
  std::vector<int> tags;
  std::vector<int> contourEnds;                  // last point of each contour, within its glyph
  std::vector<std::array<long, 4>> glyphRanges;  // first point, points, first contour, contours
};

// Each glyph's outline as Qt's FreeType engine loads it for a path: the face
// set to one pixel a font unit, the glyph loaded with the font's hinting and
// without bitmaps (qfontengine_ft's unscaled face); the printer scales it.
Outlines readOutlines(const char* fontPath, const std::vector<unsigned>& glyphs) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) fail("FreeType does not start");
  if (FT_New_Face(library, fontPath, 0, &face) != 0) fail(std::string("FreeType cannot read ") + fontPath);
  Outlines out;
  out.unitsPerEm = face->units_per_EM;
  if (FT_Set_Char_Size(face, face->units_per_EM << 6, face->units_per_EM << 6, 0, 0) != 0) {
    fail("FreeType cannot size the face");
  }
  for (const unsigned glyph : glyphs) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) != 0) fail("FreeType cannot load glyph " + std::to_string(glyph));
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) fail("glyph " + std::to_string(glyph) + " is not an outline");
    const FT_Outline& o = slot->outline;
    out.glyphRanges.push_back({static_cast<long>(out.x.size()), o.n_points, static_cast<long>(out.contourEnds.size()),
                               o.n_contours});
    for (int p = 0; p < o.n_points; ++p) {
      out.x.push_back(o.points[p].x);
      out.y.push_back(o.points[p].y);
      out.tags.push_back(o.tags[p] & 3);
    }
    for (int c = 0; c < o.n_contours; ++c) out.contourEnds.push_back(o.contours[c]);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return out;
}

template <typename T, typename F>
void writeArray(std::ostream& out, const char* type, const char* name, const std::vector<T>& values, F&& text) {
  out << "constexpr " << type << " " << name << "[] = {";
  for (std::size_t k = 0; k < values.size(); ++k) {
    out << (k % 12 == 0 ? "\n    " : " ") << text(values[k]) << ",";
  }
  out << "\n};\n";
}

std::string list(const std::array<long, kScales>& values) {
  std::string s = "{";
  for (std::size_t k = 0; k < values.size(); ++k) s += (k ? ", " : "") + std::to_string(values[k]);
  return s + "}";
}

void write(const char* path, const Table& table, const Outlines& outlines) {
  std::ostringstream out;
  out << "// Made by make_glyph_table from the font the cards carry; do not edit.\n"
         "#include \"core/text/font_table.h\"\n\n"
         "namespace greetcard {\nnamespace {\n\n";
  writeArray(out, "std::int32_t", "kPointX", outlines.x, [](long v) { return std::to_string(v); });
  writeArray(out, "std::int32_t", "kPointY", outlines.y, [](long v) { return std::to_string(v); });
  writeArray(out, "std::uint8_t", "kPointTags", outlines.tags, [](int v) { return std::to_string(v); });
  writeArray(out, "std::uint16_t", "kContourEnds", outlines.contourEnds, [](int v) { return std::to_string(v); });
  std::vector<std::string> glyphs;
  for (std::size_t g = 0; g < table.fontGlyphs.size(); ++g) {
    const auto& r = outlines.glyphRanges[g];
    glyphs.push_back("{" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " +
                     std::to_string(r[3]) + ", " + list(table.advance[g]) + "}");
  }
  writeArray(out, "FontGlyph", "kGlyphs", glyphs, [](const std::string& v) { return "\n    " + v; });
  writeArray(out, "std::uint16_t", "kGlyphOfCharacter", table.glyphOfCharacter,
             [](int v) { return std::to_string(v); });
  std::vector<std::string> kerning;
  for (const auto& [pair, shifts] : table.shift) {
    kerning.push_back("{" + std::to_string(pair.first) + ", " + std::to_string(pair.second) + ", " + list(shifts) +
                      "}");
  }
  writeArray(out, "KernedPair", "kKerning", kerning, [](const std::string& v) { return "\n    " + v; });
  std::vector<std::string> ligatures;
  for (const Ligature& l : table.ligatures) {
    std::string chars;
    for (std::size_t k = 0; k < 3; ++k) {
      chars += (k ? ", " : "") + std::to_string(k < l.characters.size() ? static_cast<unsigned>(l.characters[k]) : 0u);
    }
    ligatures.push_back("{{" + chars + "}, " + std::to_string(l.characters.size()) + ", " +
                        std::to_string(table.index.at(l.glyph)) + "}");
  }
  writeArray(out, "FontLigature", "kLigatures", ligatures, [](const std::string& v) { return "\n    " + v; });
  out << "\n}  // namespace\n\n"
         "const FontTable& cardFontTable() {\n"
         "  static constexpr FontTable table{\n"
      << "      " << outlines.unitsPerEm << ",\n"
      << "      kPointX, kPointY, kPointTags, kContourEnds,\n"
         "      kGlyphs, kGlyphOfCharacter, kKerning, kLigatures,\n"
      << "      " << list(table.ascent) << ",\n"
      << "      " << list(table.height) << "};\n"
      << "  return table;\n}\n\n}  // namespace greetcard\n";
  // Written only when it changes, so that an unchanged table compiles nothing again.
  std::string old;
  if (std::ifstream in(path); in) old.assign(std::istreambuf_iterator<char>(in), {});
  if (old == out.str()) return;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: make_glyph_table FONT.ttf OUTPUT.cpp");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  QFile font(QString::fromLocal8Bit(argv[1]));
  if (!font.open(QIODevice::ReadOnly)) fail(std::string("cannot read ") + argv[1]);
  const int id = QFontDatabase::addApplicationFontFromData(font.readAll());
  const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
  if (families.isEmpty()) fail(std::string("Qt cannot load the font ") + argv[1]);
  const Table table = measure(families.front());
  write(argv[2], table, readOutlines(argv[1], table.fontGlyphs));
  return 0;
}
