// The window program's command line, read before Qt starts: --help and
// --version are answered and a wrong command line is reported without a
// display; --year sets the greeting's year and --address the sender's
// address at its end; Qt's own options (-platform,
// -style, ...) are left to Qt. Also the one line that tells a person whose
// window cannot open what to do instead.
#pragma once

#include <string>
#include <string_view>

#include "card/greeting.h"
#include "command-line/exit_status.h"

namespace greetcard::app {

// The program's name in messages.
inline constexpr std::string_view kProgramName = "greetcard";
// How to paint a card without a window.
inline constexpr std::string_view kRenderExample = "greetcard-render \"ana\" -o ana.png";

// Exit statuses, every program's numbers: the window ran and was closed, or
// a text was shown; the window cannot open (no display, or no such
// platform); the command line cannot be run (an unknown option or argument,
// a bad value).
using cmdline::kExitDone;
inline constexpr int kExitNoDisplay = cmdline::kExitFailed;
using cmdline::kExitUsage;

// What the command line asks for.
enum class Request { OpenWindow, Help, Version, WrongUsage };

// What the command line asks for: "-h" or "--help" shows the usage,
// "--version" the version, and an unknown option or argument, or a bad value,
// is wrong usage (the first of these counts); anything else opens the window.
// Qt's own options, with one dash or two, and their values (-platform
// offscreen, -style fusion, ...) are passed over.
struct CommandLine {
  Request request = Request::OpenWindow;
  std::string problem;         // for WrongUsage: what is wrong, e.g. "unknown option '--colour'"
  int year = kGreetingYear;    // --year N: the year the greeting wishes for
  // --address TEXT: the address at the end of the greeting (addressOptionProblem
  // tells why one is refused)
  std::string address = std::string(kMakerAddress);
  std::string platform;        // the value of Qt's -platform option, "" when not given
  std::string display;         // the value of Qt's -display option (X11), "" when not given
};
CommandLine readCommandLine(int argc, const char* const* argv);

// The usage text for --help (and after a wrong command line).
std::string usageText();

// The one line (ending in a newline) said when the window cannot open: which
// display is missing or does not answer, which platform did not start, or
// which platform Qt has no plugin for, and how to render from the command
// line instead. `platform` is the platform asked for (-platform, else
// QT_QPA_PLATFORM; "" for Qt's default); `display` and `waylandDisplay` are the
// displays set (-display, else DISPLAY; WAYLAND_DISPLAY); `missingPlugin` is
// the platform Qt found no plugin for ("" when it found one) and
// `availablePlugins` the ones Qt has, as Qt lists them.
std::string noDisplayMessage(std::string_view platform, std::string_view display, std::string_view waylandDisplay,
                             std::string_view missingPlugin = {}, std::string_view availablePlugins = {});

// The platform a message of Qt's start says it has no plugin for ("Could not
// find the Qt platform plugin "wayland" in ..."), or "" for any other message.
std::string missingPlatformPlugin(std::string_view qtMessage);

// The platform plugins that Qt's last message of a failed start lists
// ("Available platform plugins are: minimal, xcb."), without the full stop;
// "" when it lists none.
std::string availablePlatformPlugins(std::string_view qtMessage);

}  // namespace greetcard::app
