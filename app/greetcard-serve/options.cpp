/*
 * Reads greetcard-serve's command line with CLI11 and checks every value by the program's own
 * rules. parseArguments registers each entry of kSpellings as an option where the last value wins,
 * and lets unknown words through so they get the program's own messages. For each setting it then
 * takes the command line's value, or else the environment variable's, and hands it to setValue,
 * which checks it and stores it in Options. The first bad value ends parsing with a UsageError.
 * paintersOf, ioThreadsFor and usageText work out, from the same limits, the figures main needs
 * and the --help text.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

#include "command-line/arguments.h"
#include "core/platform/in_quotes.h"
#include "core/platform/whole_number.h"
#include "serve_limits.h"
#include "service.h"

namespace greetcard::serve {
namespace {

// What an option sets; each has a spelling and an environment variable.
enum class Setting { Listen, Threads, Queue, CacheMb, PublicUrl, Address };

// Ties a setting to its two sources, so a value from either one passes through the same setValue.
struct Spelling {
  Setting setting;
  const char* option;
  const char* variable;
};

// Values are checked in this order, so when several are bad, the one reported is the first in this
// list.
constexpr Spelling kSpellings[] = {
    {Setting::Listen, "--listen", "GREETCARD_LISTEN"},
    {Setting::Threads, "--threads", "GREETCARD_THREADS"},
    {Setting::Queue, "--queue", "GREETCARD_QUEUE"},
    {Setting::CacheMb, "--cache-mb", "GREETCARD_CACHE_MB"},
    {Setting::PublicUrl, "--public-url", "GREETCARD_PUBLIC_URL"},
    {Setting::Address, "--address", "GREETCARD_ADDRESS"},
};

// "ADDR:PORT": an IPv4 address, or an IPv6 address in brackets, and a port.
std::optional<UsageError> setListen(Options& o, std::string_view value, const std::string& where) {
  // The message names where the value came from: the option, or the environment variable.
  const auto bad = [&](const std::string& why) {
    return UsageError{cmdline::badValue(value, where, why)};
  };
  // Splitting at the last colon keeps an IPv6 address's own colons in the host. "[::1]:8080" gives
  // host "[::1]" and port "8080".
  const std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos) return bad("give ADDRESS:PORT, e.g. 127.0.0.1:8080 or [::1]:8080");
  std::string_view host = value.substr(0, colon);
  // Port 0 is accepted and asks for any free port.
  const auto port = wholeNumber(value.substr(colon + 1), 0, 65535);
  if (!port) return bad("the port is a whole number from 0 (any free port) to 65535");
  // The brackets are removed. An unbracketed host that holds a colon is refused, since "::1:8080"
  // cannot be split unambiguously.
  if (host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return bad("an IPv6 address goes in brackets, e.g. [::1]:8080");
  }
  // ":8080" and "[]:8080" both leave an empty host and are refused.
  if (host.empty()) return bad("give the address to listen on, e.g. 0.0.0.0 for every IPv4 address");
  o.address = std::string(host);
  o.port = static_cast<unsigned short>(*port);
  return std::nullopt;
}

std::optional<UsageError> setPublicUrl(Options& o, std::string_view value, const std::string& where) {
  std::string_view url = value;
  while (url.ends_with('/')) url.remove_suffix(1);
  const bool schemeOk = url.starts_with("http://") || url.starts_with("https://");
  const bool hostOk = url.size() > (url.starts_with("https://") ? 8u : 7u);
  // Only printable ASCII without blanks is allowed, minus quotes, angle brackets, backslash and
  // backtick. Every byte of a UTF-8 character is above 0x7E and is refused.
  const bool charactersOk = std::all_of(url.begin(), url.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c > 0x20 && c < 0x7F && ch != '"' && ch != '<' && ch != '>' && ch != '\\' && ch != '`' && ch != '\'';
  });
  // Each failure gets one message, and it quotes the value as given, slashes included.
  if (!schemeOk || !hostOk || !charactersOk) {
    return UsageError{cmdline::badValue(value, where,
                                        "give the address people reach the service at, e.g. https://cards.example.org")};
  }
  o.publicUrl = std::string(url);
  return std::nullopt;
}

std::optional<UsageError> setValue(Options& o, Setting setting, std::string_view value, const std::string& where) {
  const auto badNumber = [&](std::uint64_t low, std::uint64_t high) {
    return UsageError{cmdline::badValue(value, where, cmdline::wholeNumberWanted(low, high))};
  };
  switch (setting) {
    case Setting::Listen:
      return setListen(o, value, where);
    case Setting::Threads: {
      // --threads takes 1 up to kMaxThreads. A 0 in Options is kept for "not given", which
      // paintersOf reads as one painter per usable CPU.
      const auto threads = wholeNumber(value, 1, kMaxThreads);
      if (!threads) return badNumber(1, kMaxThreads);
      o.threads = static_cast<unsigned>(*threads);
      return std::nullopt;
    }
    case Setting::Queue: {
      // The queue needs room for at least one waiting painting.
      const auto queue = wholeNumber(value, 1, kMaxQueue);
      if (!queue) return badNumber(1, kMaxQueue);
      o.queue = *queue;
      return std::nullopt;
    }
    case Setting::CacheMb: {
      // Zero megabytes is allowed. main turns this into bytes by shifting it left by 20.
      const auto megabytes = wholeNumber(value, 0, kMaxCacheMb);
      if (!megabytes) return badNumber(0, kMaxCacheMb);
      o.cacheMb = *megabytes;
      return std::nullopt;
    }
    case Setting::PublicUrl:
      return setPublicUrl(o, value, where);
    case Setting::Address:
      // greetcard-render's rules and words.
      if (auto problem = addressOptionProblem(where, value)) return UsageError{std::move(*problem)};
      o.senderAddress = std::string(value);
      return std::nullopt;
  }
  // Reached only for a value outside the enumeration.
  return std::nullopt;
}

}  // namespace

std::variant<Options, UsageError> parseArguments(int argc, const char* const* argv, const Environment& environment) {
  CLI::App line(std::string{kProgramName});
  // set_help_flag() with no name removes CLI11's own help, so -h and --help are read below as a
  // plain flag. allow_extras() leaves unknown words in remaining() instead of throwing.
  line.set_help_flag();
  line.allow_extras();
  std::vector<std::pair<const Spelling*, CLI::Option*>> options;
  for (const Spelling& spelling : kSpellings) {
    // When an option is repeated, the last value wins: "--queue 4 --queue 8" gives 8.
    options.emplace_back(&spelling,
                         line.add_option(spelling.option)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast));
  }
  const CLI::Option* help = line.add_flag("-h,--help");
  const CLI::Option* version = line.add_flag("--version");
  Options o;
  try {
    line.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch&) {
    const std::string last = argc > 1 ? argv[argc - 1] : "";
    return UsageError{last.substr(0, last.find('=')) + " needs a value"};
  } catch (const CLI::ParseError& e) {
    return UsageError{e.what()};
  }
  // Help is checked before version, so "--help --version" prints the help text.
  if (help->count() > 0) {
    o.action = Options::Action::Help;
    return o;
  }
  if (version->count() > 0) {
    o.action = Options::Action::Version;
    return o;
  }
  // A lone "--" is passed over. The first other leftover word is reported: as an unknown option
  // when it starts with a dash, otherwise as an unexpected argument.
  for (const std::string& extra : line.remaining()) {
    if (extra == "--") continue;
    return UsageError{extra.starts_with('-') ? cmdline::unknownOption(extra) : cmdline::unexpectedArgument(extra)};
  }
  for (const auto& [spelling, option] : options) {
    std::string value;
    std::string where;
    // The environment is asked only for settings not given on the line. An empty Environment is
    // treated as having no variables.
    if (option->count() > 0) {
      value = option->results().back();
      where = spelling->option;
    } else if (const char* fromEnvironment = environment ? environment(spelling->variable) : nullptr) {
      value = fromEnvironment;
      where = std::string("the environment variable ") + spelling->variable;
    } else {
      continue;
    }
    // The first bad value ends parsing, and later settings are not checked.
    if (auto error = setValue(o, spelling->setting, value, where)) return *error;
  }
  return o;
}

unsigned paintersOf(const Options& options, unsigned usable) {
  // Without --threads, the usable CPU count is held between 1 and kMaxThreads, so a count of 0
  // still gives one painter.
  return options.threads > 0 ? options.threads : std::clamp(usable, 1u, kMaxThreads);
}

// Half the CPUs, but at least 2 and at most 4: 2 CPUs give 2, 6 give 3 and 16 give 4.
unsigned ioThreadsFor(unsigned cpus) { return std::clamp(cpus / 2, 2u, 4u); }

std::string usageText() {
  const std::string scale = std::to_string(kMaxServedScale);
  // The arts' share of the default cache, in megabytes to one decimal, for the --cache-mb line of
  // the help text.
  char artRoomMb[16];
  std::snprintf(artRoomMb, sizeof artRoomMb, "%.1f",
                static_cast<double>(artRoomWithin(kDefaultCacheMb << 20).bytes) / (1 << 20));
  return "Usage: greetcard-serve [OPTIONS]\n"
         "\n"
         "Serves New Year greeting cards over HTTP: the page that makes a card, the\n"
         "recipient's page, and each card as PNG, BMP, WebP or MP4, byte for byte what\n"
         "greetcard-render writes. Every answer is a function of its URL alone.\n"
         "\n"
         "Options (each also from the environment variable in brackets; an option\n"
         "given on the command line wins):\n"
         "  --listen ADDR:PORT   address and port to listen on (GREETCARD_LISTEN);\n"
         "                       default 127.0.0.1:8080; [::1]:8080 for IPv6; port 0\n"
         "                       takes any free port (the start message tells it)\n"
         "  --threads N          painters, 1 to " + std::to_string(kMaxThreads) + " (GREETCARD_THREADS); default one per\n"
         "                       CPU this process may use (its CPU affinity, and\n"
         "                       its cgroup's CPU quota in a container)\n"
         "  --queue N            paintings that may wait for a painter, 1 to " + std::to_string(kMaxQueue) + "\n"
         "                       (GREETCARD_QUEUE; default " + std::to_string(kDefaultQueue) + "); beyond, a request is\n"
         "                       answered 503 with Retry-After at once. Films wait in a\n"
         "                       queue a quarter as long and use a quarter of the\n"
         "                       painters\n"
         "  --cache-mb N         megabytes of encoded answers kept, 0 to " + std::to_string(kMaxCacheMb) + "\n"
         "                       (GREETCARD_CACHE_MB; default " + std::to_string(kDefaultCacheMb) + "); " + artRoomMb + " MB of\n"
         "                       it keep the arts that names of one seed share\n"
         "  --public-url URL     the address people reach the service at, for share\n"
         "                       links and chats' previews (GREETCARD_PUBLIC_URL);\n"
         "                       without it they are paths, and a warning is given\n"
         "  --address TEXT       the sender's address at the end of every card's\n"
         "                       greeting, in place of " + std::string(kMakerAddress) + "\n"
         "                       (GREETCARD_ADDRESS; greetcard-render's --address rules)\n"
         "  -h, --help           show this text and exit\n"
         "  --version            show the version and exit\n"
         "\n"
         "URLs (STEM is the name with blanks as _; %20 works too; a name as people\n"
         "type it, Ana or J%C3%B6rg, leads to the name painted, ana or jorg):\n"
         "  /card/STEM.png|.bmp  the card; ?year=N (1 to 9999, default 2010) and\n"
         "                       ?scale=N (1 to " + scale + ": larger cards cost a painter\n"
         "                       seconds each)\n"
         "  /card/STEM.webp|.mp4 the film of its painting, at scale 1, 6 s at 30\n"
         "                       frames a second only (a film is some 60 cards' work)\n"
         "  /preview/STEM.jpg    the card as a JPEG for chats' previews\n"
         "  /recipe/STEM.json    the recipe, as greetcard-render --recipe prints it\n"
         "  /  /to/STEM          the pages; /healthz /readyz /metrics\n"
         "\n"
         "SIGTERM or SIGINT: the listening socket is closed (a new connection is\n"
         "refused), /readyz answers 503 on the connections still open, the requests\n"
         "in flight are answered, and the program exits 0. One line a request goes to\n"
         "standard error.\n"
         "\n"
         "Exit status: 0 after a stop, 1 when it cannot listen (the port is taken),\n"
         "2 for wrong usage.\n";
}

}  // namespace greetcard::serve
