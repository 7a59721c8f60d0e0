/*
 * Encodes a canvas as PNG, BMP or JPEG, either into memory or into a file. PNG goes through this
 * thread's encoder and output buffer (pngOf), which compress the picture whole, reuse a top that
 * was already compressed, or split it fresh, as PngSplit says. encodeImage copies that buffer into
 * Bytes, while writeImage commits it straight through AtomicFile. Exceptions from PNG encoding
 * come back as CannotMake failures through guarded, and writeImage relabels any encoding failure
 * as a failure to write `path`.
 */
#include "card/image_file.h"

#include <system_error>
#include <vector>

#include "card/bmp_encoder.h"
#include "card/guarded.h"
#include "card/jpeg_encoder.h"
#include "card/png_encoder.h"

namespace greetcard {
namespace {

// The canvas as a PNG file, split as `split` says, in this thread's buffer:
// valid until the thread encodes its next PNG.
const std::vector<std::uint8_t>& pngOf(const Canvas& canvas, const PngSplit& split) {
  thread_local std::vector<std::uint8_t> png;
  PngEncoder& encoder = threadPngEncoder();
  // Without topRows the whole picture is compressed as one stream.
  if (!split.topRows) {
    encoder.encode(canvas.data(), canvas.width(), canvas.height(), canvas.width(), png);
  } else if (split.top && split.top->rows() == *split.topRows) {
    encoder.encode(canvas.data(), canvas.width(), canvas.height(), canvas.width(), *split.top, png);
  } else {
    encoder.encodeSplit(canvas.data(), canvas.width(), canvas.height(), canvas.width(), *split.topRows, png);
  }
  // The reference is to this thread's buffer, so the caller must copy or write it before the
  // thread's next pngOf overwrites it.
  return png;
}

std::vector<std::string> pictureNames() {
  std::vector<std::string> names;
  for (const FormatRow* row : formatRows(FormatKind::Picture, false)) names.emplace_back(row->name);
  return names;
}

}  // namespace

PngEncoder& threadPngEncoder() {
  thread_local PngEncoder encoder;
  return encoder;
}

Outcome<> makeFolder(const std::filesystem::path& folder, std::string_view what) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // With no error from making it, is_directory confirms a folder stands at the path; anything else
  // there is reported as not a directory.
  if (!error && !std::filesystem::is_directory(folder, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (!error) return {};
  return Failure{FailureKind::CannotWrite, std::string(what), folder.string(), error.message()};
}

Outcome<Bytes> encodeImage(const Canvas& canvas, Format format, const PngSplit& split) {
  const FormatRow& row = formatRow(format);
  switch (row.encoder) {
    case Encoder::Png:
      return guarded("encode", "the picture", [&]() -> Outcome<Bytes> {
        const std::vector<std::uint8_t>& png = pngOf(canvas, split);
        return Bytes(reinterpret_cast<const char*>(png.data()), png.size());
      });
    case Encoder::Bmp:
      return encodeBmp(canvas);
    case Encoder::Jpeg:
      return encodeJpeg(canvas);
    case Encoder::WebP:
    case Encoder::Mp4:
      break;
  }
  // Reached only for WebP and Mp4, whose cases break out of the switch.
  return refusal(std::string(row.name) + " is a film format; a picture is written as " + joinedWithOr(pictureNames()));
}

Outcome<> writeImage(const Canvas& canvas, const std::string& path, Format format, const PngSplit& split) {
  if (formatRow(format).encoder == Encoder::Png) {
    // Written from the encoder's own buffer: a card's PNG is not copied.
    const Outcome<const std::vector<std::uint8_t>*> png = guarded(
        "encode", "the picture", [&]() -> Outcome<const std::vector<std::uint8_t>*> { return &pngOf(canvas, split); });
    // The failure's kind and reason are kept; the verb becomes "write" and the path replaces "the
    // picture".
    if (!png) return Failure{png.failure().kind, "write", path, png.failure().reason};
    AtomicFile file(path);
    return file.commit(reinterpret_cast<const char*>((*png)->data()), (*png)->size());
  }
  // Other formats ignore `split`, so it is not passed on.
  const Outcome<Bytes> bytes = encodeImage(canvas, format);
  if (!bytes) return Failure{bytes.failure().kind, "write", path, bytes.failure().reason};
  return writeFile(path, *bytes);
}

}  // namespace greetcard
