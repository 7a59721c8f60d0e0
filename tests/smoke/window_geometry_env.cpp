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

#include "form/window_geometry.h"

namespace greetcard {
namespace {

using window::kCommand2;  // "exit"
using window::kCommand3;  // "save on C:\wimgx"
using window::kPicture1;  // the visible canvas

struct Assignment {
  const char* name;
  int value;
};

// In the order the smoke test's usage lists them.
constexpr Assignment kAssignments[] = {
    {"canvas_left", kPicture1.left},
    {"canvas_top", kPicture1.top},
    {"canvas_width", kPicture1.width},
    {"canvas_height", kPicture1.height},
    {"save_x", kCommand3.centreX()},
    {"save_y", kCommand3.centreY()},
    {"exit_x", kCommand2.centreX()},
    {"exit_y", kCommand2.centreY()},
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
