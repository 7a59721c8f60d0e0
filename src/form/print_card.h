// Printing a card: one landscape page, the card as large as the page allows
// without cropping (its shape kept, centred), painted again at a whole scale
// that reaches the printer's resolution. No dialog here: the window asks the
// person first; a test prints to a PDF file.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>

#include "card/failure.h"
#include "core/platform/canvas.h"

class QPrinter;

namespace greetcard {

// The largest rectangle of the card's shape (700 x 525) inside `page`, centred.
QRect cardArea(const QRect& page);

// The scale a card is painted at for an area of `devicePixels`: the smallest
// whole number N from 1 to kMaxScale whose N x 700 by N x 525 pixels reach
// the area's width and height (kMaxScale when none does; 8 x 700 = 5600
// pixels across is more than a page of A4 needs at 600 dots per inch).
int printScale(const QSize& devicePixels);

// `image` enlarged `factor` times, every pixel a square of factor x factor
// pixels (nothing blended); the image itself for a factor of 1.
QImage enlarged(const QImage& image, int factor);

// The picture to print for a scale: the card painted at that scale, or a
// smaller picture that is enlarged by whole pixels to the scale's size; or
// why it cannot be had.
using PictureAtScale = std::function<Outcome<Canvas>(int scale)>;

// Prints one landscape page on `printer`: asks `pictureAt` for the picture at
// the printer's scale (printScale of the card's area in device pixels) and
// draws it over the card's area. A picture smaller than the scale's size by a
// whole factor is enlarged by whole pixels first. Fails when the printer
// cannot be started: the failure names the printer, or its output file and
// the system's reason why that file cannot be written; or when the picture
// cannot be had.
Outcome<> printCard(QPrinter& printer, const PictureAtScale& pictureAt);

}  // namespace greetcard
