// JPEG files of a canvas, through libjpeg-turbo's libjpeg interface: baseline
// JPEG, YCbCr with the colour halved in both directions (libjpeg's 2 x 2
// default), Huffman tables of the standard, a JFIF header of 96 dots per
// inch, no other marker. These are the settings of Qt's JPEG writer on a
// screen of 96 dots per inch, so that for a quality the file is the one Qt's
// writer gives (the tests hold it to that).
#pragma once

#include "card/bytes.h"
#include "card/failure.h"
#include "core/platform/canvas.h"

namespace greetcard {

// The quality of the card's JPEG files (Save as, the JPEG row of the format
// table): at libjpeg's (and Qt's) default of 75 a card's one-pixel strokes
// blur about as much as moving the card by a pixel; at 95 they keep their
// shape.
inline constexpr int kJpegQuality = 95;
// libjpeg's scale of qualities.
inline constexpr int kMinJpegQuality = 1;
inline constexpr int kMaxJpegQuality = 100;

// The canvas as a JPEG file at `quality` (kMinJpegQuality..kMaxJpegQuality;
// others are refused). Fails with kind CannotMake, the library's reason
// given, when libjpeg refuses the picture (an empty one, one past JPEG's
// 65,500 pixels a side) or memory runs out.
Outcome<Bytes> encodeJpeg(const Canvas& canvas, int quality = kJpegQuality);

}  // namespace greetcard
