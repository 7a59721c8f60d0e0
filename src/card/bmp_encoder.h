// BMP files of a canvas: a BITMAPINFOHEADER bitmap of 24 bits a pixel,
// uncompressed, rows from the bottom up, each padded to a multiple of four
// bytes, 3780 pixels a metre (96 dots per inch). This is the file Qt's BMP
// writer gives of an image of 32-bit pixels on a screen of 96 dots per inch,
// the file the window's snapshots have always been (the tests hold it to
// that).
#pragma once

#include "card/bytes.h"
#include "card/failure.h"
#include "core/platform/canvas.h"

namespace greetcard {

// The canvas as a BMP file. An empty canvas, or one whose file would pass
// the format's 4 GB, fails with kind CannotMake.
Outcome<Bytes> encodeBmp(const Canvas& canvas);

}  // namespace greetcard
