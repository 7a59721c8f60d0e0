// What the paint cycle asks of the window around it: a name prompt, the
// clock, event handling between rows and text on the window's own surface.
// The window implements it with Qt; tests script it.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/clock.h"

namespace greetcard {

class Services {
 public:
  virtual ~Services() = default;

  // Opens the modal name prompt showing two lines; returns the typed text
  // (UTF-8), or the empty text when the prompt is cancelled.
  virtual std::string promptName(std::string_view line1, std::string_view line2) = 0;

  // One reading of the local clock.
  virtual LocalTime now() = 0;

  // Handles pending events; called before each row of a painting. A handler
  // may save the picture or ask for a new one here. Returns false when the
  // program is ending and the painting must stop at once.
  virtual bool processEvents() = 0;

  // Prints one line of text on the window's own surface at (x, y), in the
  // window's text colour.
  virtual void printOnWindow(int x, int y, std::string_view text) = 0;
};

}  // namespace greetcard
