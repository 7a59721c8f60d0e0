// The services of the paint cycle in a Qt window: the name prompt as a modal
// input dialog, the local clock, event handling between the rows of a
// painting, and text on the window's own surface.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/platform/canvas.h"
#include "form/services.h"
#include "form/window_geometry.h"

class QPoint;
class QWidget;

namespace greetcard {

class WindowServices : public Services {
 public:
  // Answers the prompt in place of the dialog: given the two prompt lines,
  // returns the typed text, or the empty text for a cancel.
  using Prompt = std::function<std::string(std::string_view line1, std::string_view line2)>;
  // Reads the clock in place of the system's.
  using Clock = std::function<LocalTime()>;

  // `window` parents the prompt and shows `surface`, its own drawing surface.
  WindowServices(QWidget& window, Canvas& surface);

  // Replaces the input dialog (an empty function restores it).
  void setPrompt(Prompt prompt) { prompt_ = std::move(prompt); }
  // Replaces the system's clock (an empty function restores it).
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // Where the prompt opens, from the screen's top left corner in logical
  // pixels (window::FormLayout: just below the canvas' view).
  void setPromptCorner(int left, int top) { promptCorner_ = {left, top}; }
  // Runs before the events of each row are handled, e.g. to show the rows
  // painted so far.
  void setBeforeEvents(std::function<void()> hook) { beforeEvents_ = std::move(hook); }

  // The program is ending: a running painting stops at its next row.
  void end() { ended_ = true; }
  bool ended() const { return ended_; }

  std::string promptName(std::string_view line1, std::string_view line2) override;
  LocalTime now() override;
  bool processEvents() override;
  // Prints with the card's font in the window's text colour over its back
  // colour (so a text printed again on the same spot looks the same), then
  // asks the window to show it.
  void printOnWindow(int x, int y, std::string_view text) override;

 private:
  std::string askWithDialog(std::string_view line1, std::string_view line2);
  // Where the prompt `dialog` opens: just below the canvas, and whole on the screen.
  QPoint promptCorner(QWidget& dialog) const;

  QWidget& window_;
  Canvas& surface_;
  Prompt prompt_;
  Clock clock_;
  std::function<void()> beforeEvents_;
  bool ended_ = false;
  std::pair<int, int> promptCorner_{window::kPromptLeft, window::kPromptTop};
};

}  // namespace greetcard
