// The state record of the main window and its paint cycle: ask for the name,
// build the palette, draw the picture's parameters, paint it row by row and
// print the greeting. The picture is the card library's: its recipe from
// makeRecipe (made when the palette is built), painted by the library's row
// painter, so the window paints exactly the card the command line writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>

#include "card/card.h"
#include "form/services.h"

namespace greetcard {

// First and second line of the name prompt.
inline constexpr std::string_view kPromptLine1 = "enter your name and surname";
inline constexpr std::string_view kPromptLine2 = "small letters (lowercase, no \xC4\x8D\xC5\xA1\xC5\xBE)";
// What the greeting leaves on the window's own surface.
inline constexpr std::string_view kAsterisk = "*";

// The fields every procedure of the cycle passes its values through.
struct Form1State {
  int sir = kWidth;        // `sir` — canvas width in pixels (last scanned column)
  int vis = kHeight;       // `vis` — canvas height in pixels (last scanned row)
  int j = 0;               // `j` — current pixel row of the scan
  std::string imeslike;    // `imeslike` — snapshot base name, "T" + yyyymmddhhmmss
  std::string t;           // `t` — the name as typed
  std::string t1{kPromptLine1};  // `t1` — first line of the name prompt
  std::string t2{kPromptLine2};  // `t2` — second line of the name prompt
};

class PaintCycle {
 public:
  explicit PaintCycle(Services& services);

  // One paint cycle: `askname`, `makepalette`, `newimage`. Returns false when
  // the painting was stopped (the program is ending, or stop() was called).
  bool run();

  // `askname` — asks until a name is accepted.
  void askname();
  // `makepalette` — the picture's recipe (the generator reset and seeded
  // from the name, then 11 values for the palette and 9 for the parameters).
  void makepalette();
  // `newimage` — parameters, painting and greeting of one picture.
  void newimage();
  // `setparams` — the snapshot name, from one clock reading.
  void setparams();
  // `drawimage` — clears the canvas and paints every pixel position row by
  // row, handling events before each row. Returns false when the painting
  // stopped early.
  bool drawimage();
  // `greeting` — prints the caption on the canvas and the asterisk on the window.
  void greeting();

  // Asks a running painting to stop at the start of its next row (a new
  // picture is wanted). Nothing happens when none is running.
  void stop() { stopRequested_ = true; }

  // The year the greeting wishes for, from the next greeting on.
  void setYear(int year) { year_ = year; }
  int year() const { return year_; }
  // The address at the end of the greeting, from the next greeting on.
  void setAddress(std::string address) { address_ = std::move(address); }
  const std::string& address() const { return address_; }

  const Form1State& state() const { return s_; }
  // `Picture1` — the canvas the picture is painted on.
  const Canvas& picture() const { return picture1_; }
  // Whether a painting is running (a command handled between rows sees true).
  bool painting() const { return painting_; }
  // Whether the program is ending.
  bool ending() const { return ending_; }
  // Number of the current picture: each cycle starts a new one.
  unsigned pictureNumber() const { return cycles_; }
  // The recipe of the current picture.
  const Recipe& recipe() const { return recipe_; }

 private:
  Services& services_;
  Form1State s_;
  Recipe recipe_;
  Canvas picture1_{kWidth, kHeight};
  unsigned cycles_ = 0;  // cycles started so far
  int year_ = kGreetingYear;
  std::string address_{kMakerAddress};
  bool painting_ = false;
  bool stopRequested_ = false;
  bool ending_ = false;
};

// `imeslike` for a moment: "T" followed by yyyymmddhhmmss.
std::string snapshotName(const LocalTime& when);

}  // namespace greetcard
