#include "card/jpeg_encoder.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <new>
#include <string>
#include <vector>

namespace greetcard {
namespace {

// The density of the JFIF header: Qt's images carry the screen's, 96 dots
// per inch where no other screen is known.
constexpr int kDotsPerInch = 96;
// The output grows in steps of at least this many bytes.
constexpr std::size_t kFirstOutputBytes = 64 * 1024;

// libjpeg's errors end in a jump back to compress(), with the library's
// message kept; its warnings are not printed.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpBack(ErrorManager& errors) { std::longjmp(errors.back, 1); }

void onError(j_common_ptr info) {
  auto& errors = *reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors.message);
  jumpBack(errors);
}

void onMessage(j_common_ptr) {}

// The compressed bytes go straight into the output, grown as they come.
struct Destination {
  jpeg_destination_mgr base;
  Bytes* out;
  ErrorManager* errors;
};

Destination& destinationOf(j_compress_ptr info) { return *reinterpret_cast<Destination*>(info->dest); }

// Grows the output to `size` bytes and points libjpeg at the part past
// `used`; memory running out ends the compression like a library error.
void growOutput(j_compress_ptr info, std::size_t used, std::size_t size) {
  Destination& destination = destinationOf(info);
  bool grown = true;
  try {
    destination.out->resize(size);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) {
    std::snprintf(destination.errors->message, sizeof destination.errors->message, "out of memory");
    jumpBack(*destination.errors);
  }
  destination.base.next_output_byte = reinterpret_cast<JOCTET*>(destination.out->data()) + used;
  destination.base.free_in_buffer = size - used;
}

void startOutput(j_compress_ptr info) {
  Bytes& out = *destinationOf(info).out;
  growOutput(info, 0, std::max(out.capacity(), kFirstOutputBytes));
}

boolean moreOutput(j_compress_ptr info) {
  const std::size_t used = destinationOf(info).out->size();  // libjpeg empties the whole buffer
  growOutput(info, used, 2 * used);
  return TRUE;
}

void endOutput(j_compress_ptr info) {
  Destination& destination = destinationOf(info);
  destination.out->resize(destination.out->size() - destination.base.free_in_buffer);
}

// The canvas' pixels as libjpeg takes them without a copy: 0xFFRRGGBB held
// in the machine's byte order.
constexpr J_COLOR_SPACE kCanvasPixels = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Compresses the rows into the destination; false when libjpeg failed (its
// message in `errors`). No object with a destructor lives in this frame, so
// the jump back from an error skips nothing; `info` is destroyed by the
// caller either way.
bool compress(jpeg_compress_struct& info, ErrorManager& errors, Destination& destination, JSAMPROW* rows,
              int width, int height, int quality) {
  if (setjmp(errors.back) != 0) return false;
  jpeg_create_compress(&info);
  info.dest = &destination.base;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = kCanvasPixels;
  jpeg_set_defaults(&info);
  info.density_unit = 1;  // dots per inch
  info.X_density = kDotsPerInch;
  info.Y_density = kDotsPerInch;
  jpeg_set_quality(&info, quality, TRUE);  // tables limited to baseline JPEG's values
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    jpeg_write_scanlines(&info, rows + info.next_scanline, info.image_height - info.next_scanline);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

Outcome<Bytes> encodeJpeg(const Canvas& canvas, int quality) {
  if (quality < kMinJpegQuality || quality > kMaxJpegQuality) {
    return refusal("a JPEG's quality is " + std::to_string(kMinJpegQuality) + " to " +
                   std::to_string(kMaxJpegQuality) + ", not " + std::to_string(quality));
  }
  const auto cannot = [](std::string reason) {
    return Failure{FailureKind::CannotMake, "encode", "the picture", std::move(reason)};
  };
  try {
    Bytes out;
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(std::max(canvas.height(), 0)));
    for (std::size_t y = 0; y < rows.size(); ++y) {
      // libjpeg reads the rows and never writes them.
      rows[y] = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(canvas.data() + y * canvas.width()));
    }
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    Destination destination{{}, &out, &errors};
    destination.base.init_destination = startOutput;
    destination.base.empty_output_buffer = moreOutput;
    destination.base.term_destination = endOutput;
    const bool done = compress(info, errors, destination, rows.data(), canvas.width(), canvas.height(), quality);
    jpeg_destroy_compress(&info);
    if (!done) return cannot(errors.message);
    return out;
  } catch (const std::bad_alloc&) {
    return cannot("out of memory");
  }
}

}  // namespace greetcard
