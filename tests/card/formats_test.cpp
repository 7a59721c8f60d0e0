// The format table: every format found by each of its extensions and by its
// name in any case, only among the formats of a kind when one is asked for;
// and every picture format encoded so that Qt reads back the canvas in that
// format.
#include "card/formats.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <string>

#include "card/image_file.h"
#include "form/canvas_image.h"

namespace greetcard {
namespace {

// Copies the text and upper-cases it byte by byte, so ".webp" becomes ".WEBP"; each char goes
// through unsigned char because std::toupper on a negative char value is undefined.
std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// For every row, formatRow must hand back that very row (compared by address), isFilm must agree
// with the row's kind, and the first extension listed is the one extensionOf returns.
TEST(FormatTable, EveryFormatIsFoundByItsExtensionsAndItsName) {
  for (const FormatRow& row : kFormats) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(&formatRow(row.format), &row);
    EXPECT_EQ(isFilm(row.format), row.kind == FormatKind::Film);
    EXPECT_EQ(extensionOf(row.format), row.extensions[0]);
    for (const std::string_view extension : row.extensions) {
      // An empty entry gives no suffix to look a format up by, so it is skipped.
      if (extension.empty()) continue;
      EXPECT_EQ(formatOfPath("folder/card" + std::string(extension)), row.format) << extension;
      // The upper-cased path, asked within the row's own kind, checks that lookup ignores case and
      // that the kind filter keeps the row's own formats.
      EXPECT_EQ(formatOfPath("CARD" + upper(extension), row.kind), row.format) << extension;
    }
    EXPECT_EQ(formatNamed(row.name), row.format);
    EXPECT_EQ(formatNamed(upper(row.name)), row.format);
  }
}

TEST(FormatTable, APathNamesAFormatOnlyByItsWholeExtension) {
  struct Case {
    const char* path;
    std::optional<FormatKind> kind;
    std::optional<Format> format;
  };
  // A kind narrows the search, so ".webp" asked as a picture and ".png" asked as a film find
  // nothing; only a whole last extension counts, so "ana.png.tmp", "ana.mp" and a bare "png" find
  // nothing either.
  const Case cases[] = {
      {"ana.jpeg", FormatKind::Picture, Format::Jpeg},
      {"ana.JPG", std::nullopt, Format::Jpeg},
      {"ana.webp", FormatKind::Picture, std::nullopt},
      {"ana.png", FormatKind::Film, std::nullopt},
      {"ana.png.tmp", std::nullopt, std::nullopt},
      {"png", std::nullopt, std::nullopt},
      {"ana.mp", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(formatOfPath(c.path, c.kind), c.format) << c.path;
  EXPECT_EQ(formatNamed("gif"), std::nullopt);
  EXPECT_EQ(formatNamed("pn"), std::nullopt);
  EXPECT_EQ(formatNamed(""), std::nullopt);
}

TEST(FormatTable, EveryPictureFormatEncodesTheCanvasInThatFormat) {
  // Red rises by 7 per column (up to 252) and green by 12 per row (up to 240), so every value fits
  // in a byte and neighbouring pixels differ.
  Canvas canvas(37, 21);
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      canvas.setPixel(x, y, kBlack | static_cast<std::uint32_t>(x * 7) << 16 | static_cast<std::uint32_t>(y * 12) << 8);
    }
  }
  for (const FormatRow& row : kFormats) {
    SCOPED_TRACE(std::string(row.name));
    const Outcome<Bytes> bytes = encodeImage(canvas, row.format);
    // encodeImage must refuse film formats rather than encode a still picture in them.
    if (row.kind == FormatKind::Film) {
      ASSERT_FALSE(bytes.ok());
      EXPECT_EQ(bytes.failure().kind, FailureKind::Refused);
      continue;
    }
    ASSERT_TRUE(bytes.ok()) << bytes.failure().message();
    // QImageReader detects the format from the bytes themselves, and that format must match the
    // row's name.
    QByteArray copy(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&copy);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray(row.name.data(), static_cast<qsizetype>(row.name.size())));
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    // JPEG is lossy, so for it only a successful decode is checked.
    if (row.format != Format::Jpeg) {
      EXPECT_TRUE(image == toImage(canvas));  // the lossless formats
    }
  }
}

}  // namespace
}  // namespace greetcard
