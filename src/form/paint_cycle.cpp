/*
 * Paints one card per run: ask for a name until one is accepted, turn it into the recipe, then
 * stamp the snapshot name, paint row by row and print the greeting. Before each row,
 * services_.processEvents runs handlers that may call stop. ending_ and stopRequested_ decide
 * run's result.
 */
#include "form/paint_cycle.h"

#include <cstdio>

#include "form/window_geometry.h"

namespace greetcard {

PaintCycle::PaintCycle(Services& services) : services_(services) {}

bool PaintCycle::run() {
  ++cycles_;
  // A stop asked before this cycle began does not cut the new picture short.
  stopRequested_ = false;
  askname();
  makepalette();
  newimage();
  return !ending_ && !stopRequested_;
}

void PaintCycle::askname() {
  for (;;) {
    s_.t = services_.promptName(s_.t1, s_.t2);
    if (acceptName(s_.t)) break;
  }
}

void PaintCycle::makepalette() {
  recipe_ = makeRecipe(s_.t);
}

void PaintCycle::newimage() {
  setparams();
  // A picture left early gets no greeting.
  if (!drawimage()) return;
  greeting();
}

void PaintCycle::setparams() {
  s_.imeslike = snapshotName(services_.now());
}

bool PaintCycle::drawimage() {
  struct Running {
    bool& flag;
    // Sets painting_ for the loop and clears it on every return, the early ones included.
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(painting_);
  picture1_.fill(kBlack);
  ArtRows rows(recipe_);
  const int lastRow = s_.vis;
  for (int row = 0; row <= lastRow; ++row) {
    if (!services_.processEvents()) {
      ending_ = true;
      return false;
    }
    // A new picture was asked for: this one is left before it starts.
    if (stopRequested_) return false;
    s_.j = row;
    rows.paint(picture1_, row);
  }
  s_.j = lastRow + 1;
  return true;
}

void PaintCycle::greeting() {
  printGreeting(picture1_, s_.t, year_, 1, address_);
  services_.printOnWindow(window::kAsteriskX, window::kAsteriskY, kAsterisk);
}

std::string snapshotName(const LocalTime& when) {
  char text[32];
  std::snprintf(text, sizeof text, "T%04d%02d%02d%02d%02d%02d", when.year, when.month, when.day,
                when.hour, when.minute, when.second);
  return text;
}

}  // namespace greetcard
