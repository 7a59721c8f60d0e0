// The window program's command line, read before Qt starts: --help and
// --version are answered without a display; Qt's own options (-platform,
// -style, ...) are left to Qt. Also the one line that tells a person without
// a display what to do instead.
#pragma once

#include <string>
#include <string_view>

namespace greetcard::app {

// The program's name in messages.
inline constexpr std::string_view kProgramName = "greetcard";
// How to paint a card without a window.
inline constexpr std::string_view kRenderExample = "greetcard-render \"ana\" -o ana.png";

// Exit status: the window ran and was closed, or a text was shown.
inline constexpr int kExitDone = 0;
// Exit status: the window cannot open (no display).
inline constexpr int kExitNoDisplay = 1;

// What the command line asks for.
enum class Request { OpenWindow, Help, Version };

// What the command line asks for: "-h" or "--help" shows the usage, "--version"
// the version (the first of them counts); anything else opens the window.
// The values of Qt's own options (-platform offscreen, -style fusion, ...) are
// never taken for one of these.
struct CommandLine {
  Request request = Request::OpenWindow;
  std::string platform;  // the value of Qt's -platform option, "" when not given
  std::string display;   // the value of Qt's -display option (X11), "" when not given
};
CommandLine readCommandLine(int argc, const char* const* argv);

// The usage text for --help.
std::string usageText();

// The one line (ending in a newline) said when the window cannot open: which
// display is missing or does not answer, or which platform did not start,
// and how to render from the command line instead. `platform` is the
// platform asked for (-platform, else QT_QPA_PLATFORM; "" for Qt's default);
// `display` and `waylandDisplay` are the displays set (-display, else
// DISPLAY; WAYLAND_DISPLAY).
std::string noDisplayMessage(std::string_view platform, std::string_view display, std::string_view waylandDisplay);

}  // namespace greetcard::app
