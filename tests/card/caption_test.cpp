// The greeting's pixels: where the caption lands, how big it is and in which
// colours, checked against the font file's own metrics at 16 pixels (read
// here directly from the font file, not through the card's font code); and
// the same pixels from a process that sees no font but the card's.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "card/card.h"
#include "card/image_file.h"
#include "form/canvas_image.h"

namespace greetcard {
namespace {

// The caption's font size: 12 points at 96 dots per inch. Stated here again
// on purpose, so that a change of the card's font size shows.
constexpr double kFontPixels = 16;
// A colour no glyph edge produces: every pixel the caption touches changes.
constexpr std::uint32_t kGrey = 0xFF808080u;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.left << ", " << b.top << ") .. (" << b.right << ", " << b.bottom << ")";
}

// The box of pixels where two canvases differ.
Box differences(const Canvas& a, const Canvas& b) {
  Box box{a.width(), a.height(), -1, -1};
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// The ink of `text` with its top left corner at (x, y): glyph bounds of the
// unhinted 16-pixel font, placed by its kerned advances from a baseline one
// (rounded) ascent below y. Glyphs that start past the canvas' right edge
// leave no ink.
QRectF inkOf(const QRawFont& font, const QString& text, double x, double y) {
  const QList<quint32> glyphs = font.glyphIndexesForString(text);
  const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
  const double baseline = y + std::round(font.ascent());
  QRectF ink;
  double pen = x;
  for (qsizetype k = 0; k < glyphs.size(); ++k) {
    const QRectF glyph = font.boundingRect(glyphs[k]).translated(pen, baseline);
    if (!glyph.isEmpty() && glyph.left() < kWidth) ink = ink.united(glyph);
    pen += advances[k].x();
  }
  return ink;
}

// The pixels both copies of the caption may touch, clipped to the canvas.
Box expectedBox(const std::string& name) {
  const QRawFont font(QString::fromUtf8(GREETCARD_CAPTION_FONT), kFontPixels, QFont::PreferNoHinting);
  EXPECT_TRUE(font.isValid());
  const QString text = QString::fromStdString(greetingLine(name));
  const QRectF ink = inkOf(font, text, kCaptionX, kCaptionY)
                         .united(inkOf(font, text, kCaptionX + kCaptionShadowOffset, kCaptionY + kCaptionShadowOffset));
  return Box{std::max(0, static_cast<int>(std::floor(ink.left()))), static_cast<int>(std::floor(ink.top())),
             std::min(kWidth - 1, static_cast<int>(std::ceil(ink.right())) - 1),
             std::min(kHeight - 1, static_cast<int>(std::ceil(ink.bottom())) - 1)};
}

// Each edge of `actual` within one pixel of `expected` (a glyph edge that
// covers a sliver of a pixel may leave it unchanged).
void expectNear(const Box& actual, const Box& expected, const std::string& what) {
  EXPECT_NEAR(actual.left, expected.left, 1) << what << ": " << actual << " vs " << expected;
  EXPECT_NEAR(actual.top, expected.top, 1) << what << ": " << actual << " vs " << expected;
  EXPECT_NEAR(actual.right, expected.right, 1) << what << ": " << actual << " vs " << expected;
  EXPECT_NEAR(actual.bottom, expected.bottom, 1) << what << ": " << actual << " vs " << expected;
}

struct CaptionCase {
  const char* label;
  std::string name;
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.label; }

class Caption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(Caption, LandsInTheFontsBoxInBlackAndWhite) {
  const std::string& name = GetParam().name;
  const Box expected = expectedBox(name);

  // On grey every pixel a glyph touches changes.
  Canvas grey(kWidth, kHeight);
  grey.fill(kGrey);
  Canvas printed = grey;
  printGreeting(printed, name);
  expectNear(differences(printed, grey), expected, "on grey");

  // Fully covered pixels of the black copy that the white one leaves, and of
  // the white copy, keep the exact colours.
  bool black = false, white = false;
  for (int y = expected.top; y <= expected.bottom; ++y) {
    for (int x = expected.left; x <= expected.right; ++x) {
      black = black || printed.pixel(x, y) == kBlack;
      white = white || printed.pixel(x, y) == kWhite;
    }
  }
  EXPECT_TRUE(black) << "no pixel of the caption is pure black";
  EXPECT_TRUE(white) << "no pixel of the caption is pure white";

  // On the card the caption changes nothing outside that box.
  const Card card = paintCard(name).value();
  const Box onCard = differences(card.picture, paintArt(card.recipe));
  EXPECT_GE(onCard.left, expected.left - 1) << onCard;
  EXPECT_GE(onCard.top, expected.top - 1) << onCard;
  EXPECT_LE(onCard.right, expected.right + 1) << onCard;
  EXPECT_LE(onCard.bottom, expected.bottom + 1) << onCard;
  EXPECT_LE(onCard.left, onCard.right) << "the caption changed no pixel of the card";
}

INSTANTIATE_TEST_SUITE_P(Names, Caption,
                         ::testing::Values(CaptionCase{"ana", "ana"}, CaptionCase{"empty", ""},
                                           CaptionCase{"blanks", " marko  polo "},
                                           CaptionCase{"hundred_letters", std::string(100, 'w')}),
                         [](const ::testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.label); });

// The card of greetcard-render, a process without any toolkit, must be the
// card this process paints (with Qt started, as the window has it), greeting
// and all.
struct HeadlessCase {
  const char* label;
  std::string name;
  int scale;
  std::string address;
};
void PrintTo(const HeadlessCase& c, std::ostream* os) { *os << c.label; }

class HeadlessGreeting : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessGreeting, IsTheGreetingOfTheSystemsFontConfiguration) {
  const HeadlessCase& c = GetParam();
  QProcess render;
  render.start(QString::fromUtf8(GREETCARD_RENDER_BINARY),
               {QString::fromStdString(c.name), "--scale", QString::number(c.scale), "--address",
                QString::fromStdString(c.address), "-o", "-", "--format", "png"});
  ASSERT_TRUE(render.waitForFinished(300'000)) << "greetcard-render did not finish";
  ASSERT_EQ(render.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  QImage written;
  ASSERT_TRUE(written.loadFromData(render.readAllStandardOutput(), "PNG")) << "not a PNG on standard output";

  CardOptions options;
  options.scale = c.scale;
  options.address = c.address;
  const Card card = paintCard(c.name, options).value();
  const QImage painted = toImage(card.picture);
  ASSERT_EQ(written.size(), painted.size());
  EXPECT_TRUE(written.convertToFormat(QImage::Format_RGB32) == painted) << "the cards differ";
}

INSTANTIATE_TEST_SUITE_P(
    Cards, HeadlessGreeting,
    ::testing::Values(HeadlessCase{"ana", "ana", 1, std::string(kMakerAddress)},
                      HeadlessCase{"empty_name", "", 1, std::string(kMakerAddress)},
                      HeadlessCase{"own_address", "anna maria", 1, "Presernova 5, Kranj +386 1 234 5678"},
                      HeadlessCase{"scale_3", "mojca novak", 3, std::string(kMakerAddress)}),
    [](const ::testing::TestParamInfo<HeadlessCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace greetcard
