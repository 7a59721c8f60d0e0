#include "command_line.h"

#include <algorithm>
#include <array>

namespace greetcard::app {
namespace {

using namespace std::string_view_literals;

// Qt's own options that take a value (QGuiApplication, QApplication and the
// X11 platform), spelled without their leading dash; Qt accepts one dash or two.
constexpr std::array kQtValuedOptions = {
    "platform"sv, "platformpluginpath"sv, "platformtheme"sv, "plugin"sv, "qwindowgeometry"sv, "qwindowtitle"sv,
    "qwindowicon"sv, "display"sv, "geometry"sv, "title"sv, "icon"sv, "style"sv, "stylesheet"sv, "session"sv, "name"sv,
};

// The option's name without its leading dashes ("" when it is no option).
std::string_view optionName(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return {};
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  return arg;
}

bool isDisplayPlatform(std::string_view platform) {
  return platform.empty() || platform.find("xcb") != std::string_view::npos ||
         platform.find("wayland") != std::string_view::npos;
}

}  // namespace

CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!asked && (arg == "-h"sv || arg == "--help"sv)) {
      line.request = Request::Help;
      asked = true;
      continue;
    }
    if (!asked && arg == "--version"sv) {
      line.request = Request::Version;
      asked = true;
      continue;
    }
    const std::string_view name = optionName(arg);
    if (name.empty() || i + 1 >= argc) continue;
    if (std::find(kQtValuedOptions.begin(), kQtValuedOptions.end(), name) == kQtValuedOptions.end()) continue;
    const std::string_view value = argv[++i];
    if (name == "platform"sv) line.platform = value;
    if (name == "display"sv) line.display = value;
  }
  return line;
}

std::string usageText() {
  return std::string(R"(Usage: greetcard [QT OPTIONS]

Opens the greetcard window: type a name (small letters a to z and blanks, at
most 100) and watch its New Year greeting card being painted. Then "repeat"
paints another name, "save on C:\wimgx" writes a bitmap snapshot into ~/wimgx
(C:\wimgx on Windows) and "exit" ends the program.

The card's context menu (right click), with shortcuts that work anywhere in
the window:
  Copy           Ctrl+C   the card as an image on the clipboard
  Save as...     Ctrl+S   the card as a PNG, BMP or JPEG file
  Print...       Ctrl+P   the card on one landscape page
  Print preview...

Options:
  -h, --help     show this text and exit
  --version      show the version and exit
Qt's own options work too, e.g. -platform NAME, -style NAME, -reverse.

The window needs a graphical display. Without one, render a card from the
command line instead:
  )") + std::string(kRenderExample) + "\n";
}

std::string noDisplayMessage(std::string_view platform, std::string_view display, std::string_view waylandDisplay) {
  std::string line(kProgramName);
  if (!isDisplayPlatform(platform)) {
    line += ": the window cannot open: the graphical platform \"" + std::string(platform) + "\" did not start";
  } else if (display.empty() && waylandDisplay.empty()) {
    line += ": the window needs a graphical display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty)";
  } else {
    const std::string_view shown = display.empty() ? waylandDisplay : display;
    line += ": the window needs a graphical display, and the display \"" + std::string(shown) + "\" does not answer";
  }
  line += "; render a card from the command line instead: " + std::string(kRenderExample) + "\n";
  return line;
}

}  // namespace greetcard::app
