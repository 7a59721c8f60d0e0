// window_geometry_env: prints where the canvas and the buttons "save on
// C:\wimgx" and "exit" stand on the greetcard window, as shell assignments
// that xvfb_smoke.sh beside it reads, one per line:
//   canvas_left=32
//   canvas_top=24
//   canvas_width=700
//   canvas_height=525
//   save_x=672
//   save_y=608
//   exit_x=712
//   exit_y=632
// Positions are in pixels from the top left corner of the window's client
// area; canvas_* is the canvas' view, save_* and exit_* are the centres of the
// two buttons, where the smoke test clicks.
//
// Usage: window_geometry_env [RATIO CLIENT_WIDTH CLIENT_HEIGHT]
// Without arguments, the form at its own size on a screen of ratio 1. With
// them, the form in a client area of CLIENT_WIDTH x CLIENT_HEIGHT device
// pixels on a screen of that many device pixels per logical pixel
// (QT_SCALE_FACTOR), in device pixels, as window::formLayout places it; the
// scroll bars of a canvas that scrolls both ways do not move the buttons.
// Exits 2 on wrong usage, 1, with a message, when the lines cannot be written.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "form/window_geometry.h"

namespace greetcard {
namespace {

struct Assignment {
  const char* name;
  int value;
};

// A whole number of at least 1 in `text`, or 0.
int positive(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace
}  // namespace greetcard

int main(int argc, char** argv) {
  using namespace greetcard;
  using namespace greetcard::window;
  double ratio = 1;
  int clientWidth = INT_MAX, clientHeight = INT_MAX;  // logical pixels
  if (argc == 4) {
    char* end = nullptr;
    ratio = std::strtod(argv[1], &end);
    const int width = positive(argv[2]);
    const int height = positive(argv[3]);
    if (end == argv[1] || *end != '\0' || !(ratio >= 1 && ratio <= 8) || width == 0 || height == 0) {
      std::fprintf(stderr, "window_geometry_env: RATIO must be 1 to 8 and the client's sides whole numbers\n");
      return 2;
    }
    clientWidth = static_cast<int>(std::floor(width / ratio));
    clientHeight = static_cast<int>(std::floor(height / ratio));
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: window_geometry_env [RATIO CLIENT_WIDTH CLIENT_HEIGHT]\n");
    return 2;
  }
  const int scale = formPixelScale(ratio, clientWidth, clientHeight);
  const FormLayout layout = formLayout(scale, ratio, clientWidth, clientHeight, 0);
  const auto device = [ratio](double logical) { return static_cast<int>(std::lround(logical * ratio)); };
  const auto centreX = [&device](const Box& box) { return device(box.centreX()); };
  const auto centreY = [&device](const Box& box) { return device(box.centreY()); };
  // In the order the smoke test's usage lists them.
  const Assignment assignments[] = {
      {"canvas_left", device(layout.view.left)},
      {"canvas_top", device(layout.view.top)},
      {"canvas_width", device(layout.view.width)},
      {"canvas_height", device(layout.view.height)},
      {"save_x", centreX(layout.command3)},
      {"save_y", centreY(layout.command3)},
      {"exit_x", centreX(layout.command2)},
      {"exit_y", centreY(layout.command2)},
  };
  for (const auto& assignment : assignments) {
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
