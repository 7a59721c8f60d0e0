// Printing a card: one landscape page, the card as large as the page allows
// without cropping (its shape kept, centred), painted again at the largest
// whole scale whose pixels the page can show at the printer's resolution.
// The painting runs on threads of its own (CardInBackground), so the window
// goes on meanwhile. No dialog here: the window asks the person first; a
// test prints to a PDF file.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "card/card.h"
#include "card/failure.h"
#include "core/platform/canvas.h"

class QObject;
class QPrinter;

namespace greetcard {

// The largest rectangle of the card's shape (700 x 525) inside `page`, centred.
QRect cardArea(const QRect& page);

// The scale a card is painted at for an area of `devicePixels`: the largest
// whole number N from 1 to kMaxScale whose N x 700 by N x 525 pixels the area
// holds (1 when not even the card's own size fits): never more pixels than
// the page can show.
int printScale(const QSize& devicePixels);

// The card's area on the printable part of `printer`'s page turned to
// landscape, in the printer's device pixels, and the scale for it.
QRect printArea(QPrinter& printer);
int printScale(QPrinter& printer);

// Names a print after the card's name, as greetcard-render names its files
// (blanks become "_", "card" for the empty name): the document's name, which
// the print queue shows and the print dialog's "print to file" takes as the
// file's name; and, for a printer that writes a PDF file and has none yet,
// that file: NAME.pdf in the current folder when it lies in the home folder,
// else in the home folder.
void nameThePrint(QPrinter& printer, std::string_view acceptedName);

// `image` enlarged `factor` times, every pixel a square of factor x factor
// pixels (nothing blended); the image itself for a factor of 1.
QImage enlarged(const QImage& image, int factor);

// Prints one landscape page on `printer` with `picture` over the card's
// area: the card painted at printScale(printer), or a smaller picture, which
// is enlarged by whole pixels first when it is smaller by a whole factor.
// Fails when the printer cannot be started: the failure names the printer, or
// its output file and the system's reason why that file cannot be written.
Outcome<> printCard(QPrinter& printer, const Canvas& picture);

// A card painted on threads of its own, so that the window goes on while a
// large card for printing is painted. One painting at a time; it can be
// cancelled, and is when the object is destroyed.
class CardInBackground {
 public:
  // The share painted so far, 0 to 1.
  using Progress = std::function<void(double share)>;
  // The card once painted; nothing when the painting was cancelled; the
  // failure when it could not be painted (no memory for a large card).
  struct Painted {
    std::optional<Canvas> card;
    std::optional<Failure> failure;
  };
  using Done = std::function<void(Painted painted)>;

  // `progress` and `done` are called on the thread of `context` (the
  // window's), from its event loop; `done` once for each painting started.
  explicit CardInBackground(QObject& context);
  ~CardInBackground();
  CardInBackground(const CardInBackground&) = delete;
  CardInBackground& operator=(const CardInBackground&) = delete;

  // Starts painting the card of an accepted name; false, and nothing done,
  // when a painting is running already.
  bool start(std::string acceptedName, CardOptions options, Progress progress, Done done);
  // Asks the running painting to stop at its next piece; its `done` then
  // gets no card.
  void cancel() { cancelled_ = true; }
  // Whether a painting has been started and its `done` not yet called.
  bool running() const { return running_; }

 private:
  struct Painting;
  // Runs `call` on the context's thread, unless a later painting has
  // started or this object is gone by then.
  void post(unsigned painting, std::function<void()> call);

  QObject& context_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> cancelled_ = false;
  bool running_ = false;
  unsigned painting_ = 0;  // number of the latest painting
  std::thread worker_;
};

}  // namespace greetcard
