// window_geometry_env: prints where the canvas and the buttons "save on
// C:\wimgx" and "exit" stand on the greetcard window, as shell assignments
// that tests/smoke/xvfb_smoke.sh reads, one per line:
//   canvas_left=32
//   canvas_top=24
//   canvas_width=700
//   canvas_height=525
//   save_x=672
//   save_y=608
//   exit_x=712
//   exit_y=632
// Positions are in pixels from the top left corner of the window's client
// area; save_* and exit_* are the centres of the two buttons, where the smoke
// test clicks. Exits 1, with a message, when the lines cannot be written.
#include <cstdio>

namespace greetcard {
namespace {

// A rectangle on the window: left, top, width, height in pixels.
struct Box {
  int left;
  int top;
  int width;
  int height;
};

// The window's layout: copies of kPicture1Left, kPicture1Top,
// kCommand3Geometry and kCommand2Geometry in src/form/form1.cpp and of the
// canvas size kWidth x kHeight in src/synth/pixel.h. They are replaced by the
// constants of the header that will hold the window's geometry, so the smoke
// test follows the window wherever its layout moves.
constexpr Box kCanvas{32, 24, 700, 525};       // `Picture1`, the visible canvas
constexpr Box kSaveButton{616, 600, 113, 17};  // `Command3`, "save on C:\wimgx"
constexpr Box kExitButton{696, 624, 33, 17};   // `Command2`, "exit"

constexpr int centreX(const Box& box) { return box.left + box.width / 2; }
constexpr int centreY(const Box& box) { return box.top + box.height / 2; }

struct Assignment {
  const char* name;
  int value;
};

// In the order the smoke test's usage lists them.
constexpr Assignment kAssignments[] = {
    {"canvas_left", kCanvas.left},
    {"canvas_top", kCanvas.top},
    {"canvas_width", kCanvas.width},
    {"canvas_height", kCanvas.height},
    {"save_x", centreX(kSaveButton)},
    {"save_y", centreY(kSaveButton)},
    {"exit_x", centreX(kExitButton)},
    {"exit_y", centreY(kExitButton)},
};

}  // namespace
}  // namespace greetcard

int main() {
  for (const auto& assignment : greetcard::kAssignments) {
    if (std::printf("%s=%d\n", assignment.name, assignment.value) < 0) {
      std::perror("window_geometry_env: cannot write to standard output");
      return 1;
    }
  }
  // A full pipe or a closed standard output shows only when the buffer is
  // written out; the script must not read a cut-off list as a whole one.
  if (std::fflush(stdout) != 0) {
    std::perror("window_geometry_env: cannot write to standard output");
    return 1;
  }
  return 0;
}
