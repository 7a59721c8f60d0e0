/*
 * Reads the window program's arguments with the shared command-line reader, using the window's own
 * option spellings, and walks them once. Arguments the reader does not know are matched against
 * Qt's option names and passed over; a valued Qt option also takes the next argument. The window's
 * options set the year and the address, or decide help, version or wrong usage, and the first
 * deciding argument wins. The rest builds texts: the usage, and the one line said when no window
 * opens, fed by two helpers that read Qt's start-up messages.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <vector>

#include "command-line/arguments.h"
#include "core/platform/in_quotes.h"

namespace greetcard::app {
namespace {

using namespace std::string_view_literals;

// Qt's own options (QGuiApplication, QApplication and the X11 platform),
// spelled without their leading dash; Qt accepts one dash or two.
// Options followed by a value:
constexpr std::array kQtValuedOptions = {
    "platform"sv, "platformpluginpath"sv, "platformtheme"sv, "plugin"sv, "qwindowgeometry"sv, "qwindowtitle"sv,
    "qwindowicon"sv, "display"sv, "geometry"sv, "title"sv, "icon"sv, "style"sv, "stylesheet"sv, "session"sv,
    "name"sv, "visual"sv,
};
// Options that stand alone:
constexpr std::array kQtFlags = {"reverse"sv, "nograb"sv, "dograb"sv, "sync"sv, "widgetcount"sv, "testability"sv};
// Options whose value follows an "=":
constexpr std::array kQtJoinedOptions = {"style="sv, "stylesheet="sv, "qmljsdebugger="sv};

// The window's own options.
enum Option { kYear, kAddress, kHelp, kVersion };
// The third field is true for the two options that take a value; "-h" and "--help" share kHelp, so
// both reach the same case below.
constexpr cmdline::OptionSpelling kOptions[] = {
    {kYear, "--year", true}, {kAddress, "--address", true}, {kHelp, "-h", false},
    {kHelp, "--help", false}, {kVersion, "--version", false},
};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The option's name without its leading dashes.
std::string_view optionName(std::string_view arg) {
  // Drops two characters when the second is a dash, else one: "--style" and "-style" both give
  // "style", and a lone "-" gives "".
  arg.remove_prefix(arg.size() > 1 && arg[1] == '-' ? 2 : 1);
  return arg;
}

bool isQtJoinedOption(std::string_view name) {
  // A joined option carries its value in the same argument, so a prefix is enough: "style=fusion"
  // starts with "style=".
  return std::any_of(kQtJoinedOptions.begin(), kQtJoinedOptions.end(),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

bool isDisplayPlatform(std::string_view platform) {
  // An empty platform means Qt's default and counts as a display platform; any name containing
  // "xcb" or "wayland" counts too, so "wayland-egl" does.
  return platform.empty() || platform.find("xcb") != std::string_view::npos ||
         platform.find("wayland") != std::string_view::npos;
}

// The text between the first pair of double quotes after `from` in `text`.
std::string_view quotedAfter(std::string_view text, std::string_view from) {
  // Each missing piece gives "": no `from`, no opening quote, or no closing quote. For `plugin
  // "wayland" in ""` after "plugin", the result is wayland.
  const auto start = text.find(from);
  if (start == std::string_view::npos) return {};
  const auto open = text.find('"', start + from.size());
  if (open == std::string_view::npos) return {};
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

}  // namespace

CommandLine readCommandLine(int argc, const char* const* argv) {
  using Kind = cmdline::Argument::Kind;
  const std::vector<cmdline::Argument> arguments = cmdline::readArguments(kOptions, argc, argv);
  CommandLine line;
  bool decided = false;  // help, version or a wrong command line seen
  // Keeps only the first problem: once something has decided, later faults are dropped, so the
  // message names the earliest one.
  const auto wrong = [&line, &decided](std::string problem) {
    if (decided) return;
    line.request = Request::WrongUsage;
    line.problem = std::move(problem);
    decided = true;
  };
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const cmdline::Argument& argument = arguments[k];
    if (argument.kind == Kind::Unknown) {
      // Qt's own options, with one dash or two, are Qt's business; a valued
      // one takes the next argument unless that is an option of the window.
      const std::string_view name = optionName(argument.spelled);
      // Flags and joined options take no further argument, so nothing more is read for them.
      if (isOneOf(name, kQtFlags) || isQtJoinedOption(name)) continue;
      if (!isOneOf(name, kQtValuedOptions)) {
        // An unknown dashed argument that is not Qt's is reported with the reader's own fault
        // text.
        wrong(*argument.fault);
        continue;
      }
      // A valued Qt option with nothing after it, or followed by one of the window's options, has
      // no value: "-platform --year 2030" is refused.
      if (k + 1 == arguments.size() || arguments[k + 1].kind == Kind::Option) {
        wrong("option " + inQuotes(argument.spelled) + " needs a value");
        continue;
      }
      const cmdline::Argument& value = arguments[++k];
      // Any next argument that is not the window's option is taken as the value. An operand gives
      // its value, and an unknown "-x" gives its spelling, so "-style -x" does not report "-x".
      // The ++k above keeps the loop from reading it again.
      const std::string& text = value.kind == Kind::Operand ? value.value : value.spelled;
      // Only these two values are kept, because they name the platform and the display when the
      // window cannot open.
      if (name == "platform"sv) line.platform = text;
      if (name == "display"sv) line.display = text;
      continue;
    }
    if (argument.fault) {
      wrong(*argument.fault);
      continue;
    }
    if (argument.kind == Kind::Operand) {
      wrong(cmdline::unexpectedArgument(argument.value) + "; the window takes no name or file");
      continue;
    }
    switch (argument.id) {
      case kHelp:
      case kVersion:
        // A later help or version never overrides what came first: "--version -h" shows the
        // version, and "--bad --help" stays wrong usage.
        if (!decided) line.request = argument.id == kVersion ? Request::Version : Request::Help;
        decided = true;
        break;
      case kYear:
        // The year must lie in kMinYear..kMaxYear; when it does not, line.year keeps kGreetingYear
        // and the reader's problem is recorded.
        if (const auto year = cmdline::readWholeNumber(argument.value, argument.spelled, kMinYear, kMaxYear);
            year.number) {
          line.year = static_cast<int>(*year.number);
        } else {
          wrong(year.problem);
        }
        break;
      case kAddress:
        // The card library's checker and wording, as greetcard-render's --address.
        if (auto problem = addressOptionProblem(argument.spelled, argument.value)) {
          wrong(std::move(*problem));
        } else {
          line.address = argument.value;
        }
        break;
    }
  }
  return line;
}

std::string usageText() {
  // The limits in the option lines come from the card library's constants, so the text shows the
  // same bounds the checks use.
  return std::string(R"(Usage: greetcard [--year N] [--address TEXT] [QT OPTIONS]

Opens the greetcard window: type a name (small letters a to z and blanks, at
most 100) and watch its New Year greeting card being painted. Then "repeat"
paints another name, "save on C:\wimgx" writes a bitmap snapshot into ~/wimgx
(C:\wimgx on Windows) and "exit" ends the program.

The card's context menu (right click), with shortcuts that work anywhere in
the window:
  Copy              Ctrl+C   the card as an image on the clipboard
  Save as...        Ctrl+S   the card as a PNG, BMP or JPEG file
  Print...          Ctrl+P   the card on one landscape page, through the
                             system's print dialog
  Print preview...           the same page in a preview first

Options:
  --year N       the year the greeting wishes for, )") +
         std::to_string(kMinYear) + " to " + std::to_string(kMaxYear) + " (default " +
         std::to_string(kGreetingYear) + R"()
  --address TEXT
                 the sender's address at the end of the greeting, in place of
                 )" + std::string(kMakerAddress) + ": at most " + std::to_string(kMaxAddressLength) +
         " characters,\n                 " + std::string(kAddressRules.characters) + R"(
  -h, --help     show this text and exit
  --version      show the version and exit
Qt's own options work too, e.g. -platform NAME, -style NAME, -reverse.

The window needs a graphical display. Without one, render a card from the
command line instead:
  )" + std::string(kRenderExample) + "\n";
}

std::string noDisplayMessage(std::string_view platform, std::string_view display, std::string_view waylandDisplay,
                             std::string_view missingPlugin, std::string_view availablePlugins) {
  std::string line(kProgramName);
  // The causes are tried in this order: a missing plugin, a platform that is not a display
  // platform, no display set, then a display that does not answer.
  if (!missingPlugin.empty()) {
    line += ": the window cannot open: the graphical platform \"" + std::string(missingPlugin) +
            "\" is not installed (Qt has no platform plugin of that name";
    if (!availablePlugins.empty()) line += "; installed: " + std::string(availablePlugins);
    line += ")";
    if (missingPlugin == "wayland"sv) line += "; install Debian's qt6-wayland, or start it with QT_QPA_PLATFORM=xcb";
  } else if (!isDisplayPlatform(platform)) {
    line += ": the window cannot open: the graphical platform \"" + std::string(platform) + "\" did not start";
  } else if (display.empty() && waylandDisplay.empty()) {
    line += ": the window needs a graphical display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty)";
  } else {
    // When both are set, DISPLAY is the one named.
    const std::string_view shown = display.empty() ? waylandDisplay : display;
    line += ": the window needs a graphical display, and the display \"" + std::string(shown) + "\" does not answer";
  }
  line += "; render a card from the command line instead: " + std::string(kRenderExample) + "\n";
  return line;
}

std::string missingPlatformPlugin(std::string_view qtMessage) {
  // Gives "" when the message lacks this phrase or a quoted name after it.
  return std::string(quotedAfter(qtMessage, "Could not find the Qt platform plugin"));
}

std::string availablePlatformPlugins(std::string_view qtMessage) {
  constexpr std::string_view kList = "Available platform plugins are:";
  const auto start = qtMessage.find(kList);
  if (start == std::string_view::npos) return {};
  std::string_view list = qtMessage.substr(start + kList.size());
  // Only the rest of that line is kept. It is then trimmed of leading blanks and of trailing
  // blanks, full stops and carriage returns: " minimal, xcb.\r" becomes "minimal, xcb".
  list = list.substr(0, list.find('\n'));
  while (!list.empty() && (list.front() == ' ')) list.remove_prefix(1);
  while (!list.empty() && (list.back() == ' ' || list.back() == '.' || list.back() == '\r')) list.remove_suffix(1);
  return std::string(list);
}

}  // namespace greetcard::app
