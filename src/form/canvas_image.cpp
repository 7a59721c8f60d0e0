/*
 * Copies the canvas' pixels row by row into a newly allocated Qt image of the same size and 32-bit
 * layout.
 */
#include "form/canvas_image.h"

#include <cstring>

namespace greetcard {

QImage toImage(const Canvas& canvas) {
  QImage image(canvas.width(), canvas.height(), QImage::Format_RGB32);
  // When the image could not be allocated, the null image is returned before anything is copied.
  if (image.isNull()) return image;
  for (int y = 0; y < canvas.height(); ++y) {
    // The canvas' rows lie packed, one width of pixels apart, so each row is copied into its scan
    // line separately.
    std::memcpy(image.scanLine(y), canvas.data() + static_cast<std::size_t>(y) * canvas.width(),
                static_cast<std::size_t>(canvas.width()) * sizeof(std::uint32_t));
  }
  return image;
}

}  // namespace greetcard
