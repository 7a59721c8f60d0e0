#include "command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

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

// The window's own options that take a value.
constexpr std::string_view kYearOption = "--year";
constexpr std::string_view kAddressOption = "--address";

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The option's name without its leading dashes ("" when it is no option).
std::string_view optionName(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return {};
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  return arg;
}

bool isQtJoinedOption(std::string_view name) {
  return std::any_of(kQtJoinedOptions.begin(), kQtJoinedOptions.end(),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// An argument as a person can read it in a message: in single quotes, bytes
// that are not printable ASCII as \xHH.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out + "'";
}

// The year of "--year VALUE": a whole number in the greeting's range, digits only.
std::optional<int> yearOf(std::string_view value) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int year = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), year);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  return year;
}

bool isDisplayPlatform(std::string_view platform) {
  return platform.empty() || platform.find("xcb") != std::string_view::npos ||
         platform.find("wayland") != std::string_view::npos;
}

// The text between the first pair of double quotes after `from` in `text`.
std::string_view quotedAfter(std::string_view text, std::string_view from) {
  const auto start = text.find(from);
  if (start == std::string_view::npos) return {};
  const auto open = text.find('"', start + from.size());
  if (open == std::string_view::npos) return {};
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

// An option of the window's that takes a value, as "--year=N" or "--year N":
// whether argv[i] is `option`, and its value (the next argument is taken,
// and i moved past it), none when the command line ends without one.
struct OptionValue {
  bool found = false;
  std::optional<std::string_view> value;
};

OptionValue valueOf(std::string_view option, int argc, const char* const* argv, int& i) {
  const std::string_view arg = argv[i];
  if (arg == option) {
    if (i + 1 >= argc) return {.found = true, .value = std::nullopt};
    return {.found = true, .value = std::string_view(argv[++i])};
  }
  if (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=') {
    return {.found = true, .value = arg.substr(option.size() + 1)};
  }
  return {};
}

}  // namespace

CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool decided = false;  // help, version or a wrong command line seen
  const auto wrong = [&line, &decided](std::string problem) {
    line.request = Request::WrongUsage;
    line.problem = std::move(problem);
    decided = true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h"sv || arg == "--help"sv || arg == "--version"sv) {
      if (!decided) line.request = arg == "--version"sv ? Request::Version : Request::Help;
      decided = true;
      continue;
    }
    if (const OptionValue year = valueOf(kYearOption, argc, argv, i); year.found) {
      if (!year.value) {
        if (!decided) wrong(std::string(kYearOption) + " needs a value, the year the greeting wishes for");
      } else if (const auto number = yearOf(*year.value)) {
        line.year = *number;
      } else if (!decided) {
        wrong("bad value " + quoted(*year.value) + " for " + std::string(kYearOption) +
              "; give a whole number from " + std::to_string(kMinYear) + " to " + std::to_string(kMaxYear));
      }
      continue;
    }
    if (const OptionValue address = valueOf(kAddressOption, argc, argv, i); address.found) {
      // The card library's checker and wording, as greetcard-render's --address.
      if (!address.value) {
        if (!decided) wrong(std::string(kAddressOption) + " needs a value");
      } else if (auto problem = addressOptionProblem(kAddressOption, *address.value)) {
        if (!decided) wrong(std::move(*problem));
      } else {
        line.address = *address.value;
      }
      continue;
    }
    const std::string_view name = optionName(arg);
    if (name.empty()) {
      if (!decided) wrong("unexpected argument " + quoted(arg) + "; the window takes no name or file");
      continue;
    }
    if (isOneOf(name, kQtFlags) || isQtJoinedOption(name)) continue;
    if (isOneOf(name, kQtValuedOptions)) {
      if (i + 1 >= argc) {
        if (!decided) wrong("option " + quoted(arg) + " needs a value");
        continue;
      }
      const std::string_view value = argv[++i];
      if (name == "platform"sv) line.platform = value;
      if (name == "display"sv) line.display = value;
      continue;
    }
    if (!decided) wrong("unknown option " + quoted(arg));
  }
  return line;
}

std::string usageText() {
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
    const std::string_view shown = display.empty() ? waylandDisplay : display;
    line += ": the window needs a graphical display, and the display \"" + std::string(shown) + "\" does not answer";
  }
  line += "; render a card from the command line instead: " + std::string(kRenderExample) + "\n";
  return line;
}

std::string missingPlatformPlugin(std::string_view qtMessage) {
  return std::string(quotedAfter(qtMessage, "Could not find the Qt platform plugin"));
}

std::string availablePlatformPlugins(std::string_view qtMessage) {
  constexpr std::string_view kList = "Available platform plugins are:";
  const auto start = qtMessage.find(kList);
  if (start == std::string_view::npos) return {};
  std::string_view list = qtMessage.substr(start + kList.size());
  list = list.substr(0, list.find('\n'));
  while (!list.empty() && (list.front() == ' ')) list.remove_prefix(1);
  while (!list.empty() && (list.back() == ' ' || list.back() == '.' || list.back() == '\r')) list.remove_suffix(1);
  return std::string(list);
}

}  // namespace greetcard::app
