// The canvas as a Qt image, for what the window hands to Qt (the clipboard,
// the printer) and for the tests that read pictures back through Qt. The
// card library itself knows no Qt image.
#pragma once

#include <QImage>

#include "core/platform/canvas.h"

namespace greetcard {

// A deep copy of the canvas as a Qt image of 32-bit pixels (Qt's RGB32,
// the canvas' own layout); a null image when memory runs out.
QImage toImage(const Canvas& canvas);

}  // namespace greetcard
