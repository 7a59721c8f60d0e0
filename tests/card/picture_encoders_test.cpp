// The card library's own BMP and JPEG encoders against Qt's image writers,
// which wrote these formats before and stay here as the reference: for every
// picture and setting the file is Qt's, byte for byte. Cards at several
// scales, the rows of a card painted part-way, and small pictures of odd
// sizes (JPEG's blocks of 8 and 16 pixels cut at the edges, BMP rows padded
// by 0 to 3 bytes).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cstring>
#include <string>
#include <vector>

#include "card/bmp_encoder.h"
#include "card/card.h"
#include "card/jpeg_encoder.h"
#include "form/canvas_image.h"

namespace greetcard {
namespace {

// Qt's file of the canvas in `format`; `quality` -1 leaves the writer's default.
Bytes qtFile(const Canvas& canvas, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  EXPECT_TRUE(writer.write(toImage(canvas))) << writer.errorString().toStdString();
  return Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Every colour channel moving at its own rate, so that no two neighbours are
// alike and every block of the picture holds detail.
Canvas gradient(int width, int height) {
  Canvas canvas(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      canvas.setPixel(x, y, kBlack | static_cast<std::uint32_t>(x * 7 & 0xFF) << 16 |
                                static_cast<std::uint32_t>(y * 12 & 0xFF) << 8 |
                                static_cast<std::uint32_t>((x * y) & 0xFF));
    }
  }
  return canvas;
}

Canvas cardOf(const char* name, int scale) {
  const Outcome<Card> card = paintCard(name, {.threads = 2, .scale = scale});
  EXPECT_TRUE(card.ok()) << card.failure().message();
  return card.ok() ? card->picture : Canvas(1, 1);
}

// A card whose rows below `rows` are not painted yet, as the window saves it
// during a painting.
Canvas partOf(const Canvas& card, int rows) {
  Canvas part(card.width(), card.height());
  std::memcpy(part.data(), card.data(), static_cast<std::size_t>(rows) * card.width() * sizeof(std::uint32_t));
  return part;
}

struct Picture {
  std::string label;
  Canvas canvas;
};

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = [] {
    const Canvas ana = cardOf("ana", 1);
    return std::vector<Picture>{
        {"card ana", ana},
        {"card ana painted to row 200", partOf(ana, 200)},
        {"card katja at scale 2", cardOf("katja", 2)},
        {"card of the empty name at scale 3", cardOf("", 3)},
        {"1 x 1", gradient(1, 1)},
        {"37 x 21", gradient(37, 21)},
        {"17 x 9", gradient(17, 9)},
        {"3 x 40", gradient(3, 40)},
        {"2 x 5 (rows padded by 2 bytes)", gradient(2, 5)},
        {"black 16 x 16", Canvas(16, 16)},
    };
  }();
  return all;
}

// Widths of every remainder of four: a BMP row of three bytes a pixel is
// padded to a multiple of four bytes.
TEST(BmpEncoder, WritesQtsFile) {
  for (const Picture& picture : pictures()) {
    const Outcome<Bytes> bmp = encodeBmp(picture.canvas);
    ASSERT_TRUE(bmp.ok()) << picture.label << ": " << bmp.failure().message();
    EXPECT_TRUE(*bmp == qtFile(picture.canvas, "bmp")) << picture.label;
  }
  const Outcome<Bytes> empty = encodeBmp(Canvas(0, 0));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.failure().message(), "cannot encode the picture: the picture is empty");
}

TEST(JpegEncoder, WritesQtsFileAtEveryQuality) {
  for (const Picture& picture : pictures()) {
    SCOPED_TRACE(picture.label);
    for (const int quality : {kJpegQuality, kMinJpegQuality, 50, kMaxJpegQuality}) {
      const Outcome<Bytes> jpeg = encodeJpeg(picture.canvas, quality);
      ASSERT_TRUE(jpeg.ok()) << jpeg.failure().message();
      EXPECT_TRUE(*jpeg == qtFile(picture.canvas, "jpeg", quality)) << "quality " << quality;
    }
    // Qt's default quality, the writer told nothing.
    EXPECT_TRUE(*encodeJpeg(picture.canvas, 75) == qtFile(picture.canvas, "jpeg")) << "Qt's default";
  }
}

TEST(PictureEncoders, TheFormatTableEncodesBmpAndJpegThroughThem) {
  const Canvas& card = pictures().front().canvas;
  EXPECT_TRUE(*encodeImage(card, Format::Bmp) == *encodeBmp(card));
  EXPECT_TRUE(*encodeImage(card, Format::Jpeg) == *encodeJpeg(card, kJpegQuality));
  EXPECT_EQ(formatRow(Format::Bmp).encoder, Encoder::Bmp);
  EXPECT_EQ(formatRow(Format::Jpeg).encoder, Encoder::Jpeg);
}

TEST(JpegEncoder, RefusesWhatNoJpegHolds) {
  for (const int quality : {kMinJpegQuality - 1, kMaxJpegQuality + 1}) {
    const Outcome<Bytes> jpeg = encodeJpeg(gradient(8, 8), quality);
    ASSERT_FALSE(jpeg.ok());
    EXPECT_EQ(jpeg.failure().kind, FailureKind::Refused);
    EXPECT_EQ(jpeg.failure().message(), "a JPEG's quality is 1 to 100, not " + std::to_string(quality));
  }
  // libjpeg's own refusals come back as failures with its reason.
  for (const Canvas& canvas : {Canvas(0, 0), Canvas(70000, 1)}) {
    const Outcome<Bytes> jpeg = encodeJpeg(canvas);
    ASSERT_FALSE(jpeg.ok()) << canvas.width();
    EXPECT_EQ(jpeg.failure().kind, FailureKind::CannotMake);
    EXPECT_TRUE(jpeg.failure().message().starts_with("cannot encode the picture: ")) << jpeg.failure().message();
    EXPECT_GT(jpeg.failure().reason.size(), 10u) << jpeg.failure().message();
  }
}

}  // namespace
}  // namespace greetcard
