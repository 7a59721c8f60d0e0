// The card's own printer gives, pixel for pixel, the text Qt printed before
// it (the reference in qt_printer.h): every printable ASCII character alone
// at every scale and every pair of them (kerning, ligatures), the greetings
// of a table of names and of thousands of random names, years and
// addresses at their places on the card at every scale, in black and white
// copies, and texts printed with a background. The canvases are patterned,
// so that every pixel a glyph edge blends shows.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "card/greeting.h"
#include "core/synth/geometry.h"
#include "core/text/font_table.h"
#include "core/text/print.h"
#include "qt_printer.h"

namespace greetcard {
namespace {

using reference::qtPrintText;

// A canvas of many colours: pixel (x, y) from a hash of its place.
std::uint32_t patternAt(int x, int y) {
  return 0xFF000000u | ((static_cast<std::uint32_t>(x) * 7u + static_cast<std::uint32_t>(y) * 13u) * 2654435761u >> 8);
}
Canvas patterned(int width, int height) {
  Canvas canvas(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) canvas.setPixel(x, y, patternAt(x, y));
  }
  return canvas;
}

// How two canvases differ in rows [top, bottom): how many pixels, the
// largest difference of a colour component, and the first such pixel.
struct Difference {
  long pixels = 0;
  int largest = 0;
  int x = -1, y = -1;
};
Difference compare(const Canvas& a, const Canvas& b, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = a.height();
  Difference d;
  for (int y = top; y < bottom; ++y) {
    const std::uint32_t* pa = a.data() + static_cast<std::ptrdiff_t>(y) * a.width();
    const std::uint32_t* pb = b.data() + static_cast<std::ptrdiff_t>(y) * b.width();
    for (int x = 0; x < a.width(); ++x) {
      if (pa[x] == pb[x]) continue;
      if (d.pixels++ == 0) d.x = x, d.y = y;
      for (int shift = 0; shift < 32; shift += 8) {
        d.largest = std::max(d.largest, std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) -
                                                 static_cast<int>((pb[x] >> shift) & 0xFF)));
      }
    }
  }
  return d;
}
std::string describe(const Difference& d) {
  std::ostringstream s;
  s << d.pixels << " pixels differ, by up to " << d.largest << " levels, the first at (" << d.x << ", " << d.y << ")";
  return s.str();
}

// Every printable ASCII character: all a name, a year, an address, the wish
// and the window's asterisk may hold, and the rest of the table.
std::vector<std::string> characters() {
  std::vector<std::string> all;
  for (char c = 0x20; c <= 0x7E; ++c) all.emplace_back(1, c);
  return all;
}

constexpr std::uint32_t kInks[] = {kBlack, kWhite, 0xFFF0E010u};

struct Printed {
  Canvas mine, qt;
};

// The text printed by both printers at (x, y) on patterned canvases.
Printed printBoth(int width, int height, int x, int y, std::uint32_t ink, const std::string& text, int scale,
                  std::optional<std::uint32_t> background = std::nullopt) {
  Printed p{patterned(width, height), patterned(width, height)};
  printText(p.mine, x, y, ink, text, background, scale);
  qtPrintText(p.qt, x, y, ink, text, background, scale);
  return p;
}

TEST(PrinterMatchesQt, EveryCharacterAloneAtEveryScale) {
  for (int scale = 1; scale <= kTextScales; ++scale) {
    const int width = 40 * scale, height = 28 * scale;
    for (const std::string& c : characters()) {
      const std::uint32_t ink = kInks[static_cast<unsigned char>(c[0]) % std::size(kInks)];
      const Printed p = printBoth(width, height, 3 * scale + 1, 2 * scale + 1, ink, c, scale);
      const Difference d = compare(p.mine, p.qt);
      ASSERT_EQ(d.pixels, 0) << "'" << c << "' at scale " << scale << ": " << describe(d);
      if (c != " ") {
        EXPECT_NE(compare(p.mine, patterned(width, height)).pixels, 0) << "'" << c << "' printed nothing";
      }
    }
  }
}

TEST(PrinterMatchesQt, EveryPairOfCharacters) {
  const std::vector<std::string> all = characters();
  for (const int scale : {1, 2}) {
    for (const std::string& a : all) {
      for (const std::string& b : all) {
        const Printed p = printBoth(48 * scale, 26 * scale, 2 * scale, scale, kInks[(a[0] + b[0]) % 3], a + b, scale);
        const Difference d = compare(p.mine, p.qt);
        ASSERT_EQ(d.pixels, 0) << "'" << a << b << "' at scale " << scale << ": " << describe(d);
      }
    }
  }
}

// Both copies of a card's greeting, black then white, on a card-sized
// patterned canvas at `scale`, by the card's code and by Qt.
struct Greeting {
  std::string name;
  int year = kGreetingYear;
  std::string address = std::string(kMakerAddress);
  int scale = 1;
};
std::string describe(const Greeting& g) {
  return "\"" + g.name + "\", year " + std::to_string(g.year) + ", address \"" + g.address + "\", scale " +
         std::to_string(g.scale);
}

// Canvases of a card's size at one scale, printed on again and again: the
// rows of the greeting are restored after each comparison.
class CardCanvases {
 public:
  explicit CardCanvases(int scale)
      : scale_(scale),
        pattern_(patterned(kWidth * scale, kHeight * scale)),
        mine_(pattern_),
        qt_(pattern_),
        top_(rowsAboveGreeting(scale)) {}

  Difference print(const Greeting& g) {
    printGreeting(mine_, g.name, g.year, scale_, g.address);
    const std::string line = greetingLine(g.name, g.year, g.address);
    const int x = kCaptionX * scale_, y = kCaptionY * scale_, offset = kCaptionShadowOffset * scale_;
    qtPrintText(qt_, x, y, kBlack, line, std::nullopt, scale_);
    qtPrintText(qt_, x + offset, y + offset, kWhite, line, std::nullopt, scale_);
    const Difference d = compare(mine_, qt_, top_, mine_.height());
    EXPECT_NE(compare(mine_, pattern_, top_, mine_.height()).pixels, 0) << "nothing was printed";
    restore(mine_), restore(qt_);
    return d;
  }

  // Whether anything outside the greeting's rows was printed on.
  long changedAbove() const { return compare(mine_, pattern_, 0, top_).pixels + compare(qt_, pattern_, 0, top_).pixels; }

 private:
  void restore(Canvas& c) const {
    const auto offset = static_cast<std::ptrdiff_t>(top_) * c.width();
    std::copy(pattern_.data() + offset, pattern_.data() + static_cast<std::ptrdiff_t>(c.height()) * c.width(),
              c.data() + offset);
  }

  int scale_;
  Canvas pattern_, mine_, qt_;
  int top_;
};

TEST(PrinterMatchesQt, GreetingsOfATableOfNames) {
  const std::string hundred(kMaxNameLength, 'w');
  const Greeting table[] = {
      {"ana"},
      {""},
      {" "},
      {"   leading and trailing   "},
      {"anna   maria"},
      {hundred},
      {std::string(kMaxNameLength, 'i')},
      {"filip"},
      {"affluent official"},
      {"waldemar the walker past the right edge of the card"},
      {"ana", 1},
      {"ana", 9999},
      {"", 2027, "ana.novak+cards@example.org"},
      {"mojca", 1984, "Presernova 5, Kranj +386 1 234 5678"},
      {"tomaz", 2010, "~/_-:@AVWTYLPF7"},
      {hundred, 9999, std::string(kMaxAddressLength, 'W')},
  };
  for (int scale = 1; scale <= kMaxScale; ++scale) {
    CardCanvases canvases(scale);
    for (Greeting g : table) {
      g.scale = scale;
      const Difference d = canvases.print(g);
      EXPECT_EQ(d.pixels, 0) << describe(g) << ": " << describe(d);
    }
    EXPECT_EQ(canvases.changedAbove(), 0) << "the greeting changed pixels above its rows at scale " << scale;
  }
}

// Random names, years and addresses: mostly at the card's own size, fewer
// at the larger scales, whose canvases are larger.
TEST(PrinterMatchesQt, GreetingsOfRandomNamesYearsAndAddresses) {
  std::mt19937 random(20261213);
  const std::string nameCharacters = " abcdefghijklmnopqrstuvwxyz";
  std::string addressCharacters;
  for (char c = 0x20; c <= 0x7E; ++c) {
    if (isAddressCharacter(static_cast<char32_t>(c))) addressCharacters += c;
  }
  const auto pick = [&](const std::string& from, std::size_t longest) {
    std::string s(random() % (longest + 1), ' ');
    for (char& c : s) c = from[random() % from.size()];
    return s;
  };
  const int cases[kMaxScale] = {3000, 400, 150, 80, 30, 20, 15, 15};
  for (int scale = 1; scale <= kMaxScale; ++scale) {
    CardCanvases canvases(scale);
    for (int n = 0; n < cases[scale - 1]; ++n) {
      Greeting g;
      g.name = pick(nameCharacters, n % 4 == 0 ? kMaxNameLength : 30);
      g.year = kMinYear + static_cast<int>(random() % (kMaxYear - kMinYear + 1));
      g.address = random() % 3 == 0 ? std::string(kMakerAddress) : pick(addressCharacters, kMaxAddressLength);
      if (g.address.empty()) g.address = "x";
      g.scale = scale;
      const Difference d = canvases.print(g);
      ASSERT_EQ(d.pixels, 0) << describe(g) << ": " << describe(d);
    }
    EXPECT_EQ(canvases.changedAbove(), 0) << "the greeting changed pixels above its rows at scale " << scale;
  }
}

// With a background the text's box is filled first: its advance by the
// line's height, grown to every pixel a glyph edge touches. The window
// prints its asterisk so; texts ending in glyphs that reach past their
// advance, blank texts and texts cut by the canvas' edges are here too.
TEST(PrinterMatchesQt, TextsWithABackground) {
  struct Case {
    std::string text;
    int x, y;
  };
  const Case cases[] = {{"*", 1, 1},          {"*", 0, 0},           {"", 5, 5},
                        {"   ", 4, 3},        {"k/", 3, 2},          {"ana, 2010 _", 2, 6},
                        {"Wave To", -3, -2},  {"AVAVAVAVAVAVAVAVAVAVAV", 60, 10}, {"jjj \\", 7, 1}};
  for (int scale = 1; scale <= kTextScales; ++scale) {
    for (const Case& c : cases) {
      for (const std::uint32_t background : {kWhite, 0xFF203040u}) {
        const Printed p =
            printBoth(90 * scale, 30 * scale, c.x * scale, c.y * scale, kBlack, c.text, scale, background);
        const Difference d = compare(p.mine, p.qt);
        EXPECT_EQ(d.pixels, 0) << "'" << c.text << "' at scale " << scale << ": " << describe(d);
      }
    }
  }
}

// The reference printer fills a text's outlines a word at a time (each piece
// alone on its columns): every pixel must come out as filling the whole
// outline at once gives it. A background of many colours shows any pixel
// blended twice or not at all; the texts hold kerned pairs, glyphs that reach
// past their advance, combining marks, right-to-left words, wide runs without
// a space, glyphs the font lacks and a text running off the canvas.
struct PiecesCase {
  const char* label;
  const char* text;
  int x, y, scale;
};
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.label; }

class ReferencePieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(ReferencePieces, GiveThePixelsOfTheWholeOutline) {
  const PiecesCase& c = GetParam();
  constexpr std::uint32_t kInk = 0xFFF0E010u;
  const int width = 360 * c.scale, height = 40 * c.scale;
  Canvas printed = patterned(width, height);
  qtPrintText(printed, c.x, c.y, kInk, c.text, std::nullopt, c.scale);

  Canvas whole = patterned(width, height);
  const QFont font = reference::cardFont(c.scale);
  QPainterPath path;
  path.addText(QPointF(c.x, c.y + qRound(QFontMetricsF(font).ascent())), font, QString::fromUtf8(c.text));
  QImage image(reinterpret_cast<uchar*>(whole.data()), width, height, static_cast<qsizetype>(width) * 4,
               QImage::Format_RGB32);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, QColor::fromRgb(kInk));
  }
  EXPECT_EQ(compare(printed, whole).pixels, 0) << "pixels differ";
  EXPECT_NE(compare(printed, patterned(width, height)).pixels, 0) << "nothing was printed";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReferencePieces,
    ::testing::Values(PiecesCase{"greeting", "Happy New Year, anna maria!", 4, 8, 1},
                      PiecesCase{"kerning_and_overhang", "AV Wa f j ff To y, T. fj", 4, 8, 1},
                      PiecesCase{"combining_marks", "e\u0301 e\u0308 a\u030A \u0301x n\u0303", 4, 8, 1},
                      PiecesCase{"right_to_left", "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 ok", 4, 8, 1},
                      PiecesCase{"no_spaces", "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", 4, 8, 1},
                      PiecesCase{"missing_glyphs", "\u4E16\u754C \U0001F600 x", 4, 8, 1},
                      PiecesCase{"off_the_edge", "words that run off the right edge of the canvas", 200, 8, 1},
                      PiecesCase{"scale_3", "Happy New Year, Ivo!", 6, 9, 3}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace greetcard
