// The command line of greetcard-serve, each option also read from an
// environment variable (for containers); a command-line option wins over its
// variable. Read by CLI11, the values checked here with the program's own
// messages.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "card/greeting.h"

namespace greetcard::serve {

inline constexpr std::string_view kProgramName = "greetcard-serve";
inline constexpr std::string_view kDefaultAddress = "127.0.0.1";
inline constexpr unsigned short kDefaultPort = 8080;
inline constexpr unsigned kMaxThreads = 256;
inline constexpr std::size_t kDefaultQueue = 16;
inline constexpr std::size_t kMaxQueue = 100000;
inline constexpr std::size_t kDefaultCacheMb = 256;
inline constexpr std::size_t kMaxCacheMb = 1u << 20;

struct Options {
  enum class Action { Serve, Help, Version };
  Action action = Action::Serve;
  std::string address{kDefaultAddress};  // an IPv4 or IPv6 address
  unsigned short port = kDefaultPort;    // 0: any free port
  unsigned threads = 0;                  // painters; 0: one per CPU this process may use
  std::size_t queue = kDefaultQueue;
  std::size_t cacheMb = kDefaultCacheMb;
  std::string publicUrl;                 // without a trailing '/'; "" when not given
  std::string senderAddress{kMakerAddress};  // --address: the address at the end of every card's greeting
};

struct UsageError {
  std::string message;
};

// Looks up an environment variable: its value, or nullptr.
using Environment = std::function<const char*(const char*)>;

std::variant<Options, UsageError> parseArguments(int argc, const char* const* argv, const Environment& environment);

// The --help text.
std::string usageText();

// Painters to run: --threads, or one per CPU this process may use
// (`usable`: usableCpus of core/platform/cpus.h, which heeds the affinity and
// the cgroup's CPU quota, as greetcard-render's workers do).
unsigned paintersOf(const Options& options, unsigned usable);

// Threads that serve connections: a few, apart from the painters.
unsigned ioThreadsFor(unsigned cpus);

}  // namespace greetcard::serve
