// greetcard-serve: New Year greeting cards over HTTP, painted on demand by
// the card library, every answer a function of its URL.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "core/platform/cpus.h"
#include "http_server.h"
#include "options.h"
#include "service.h"

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitCannotListen = 1;
constexpr int kExitUsage = 2;

void reportError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", std::string(greetcard::serve::kProgramName).c_str(), message.c_str());
}

// Every connection is a file descriptor: take as many as the system allows
// this process.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace greetcard::serve;
  const auto parsed = parseArguments(argc, argv, [](const char* name) { return std::getenv(name); });
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    reportError(usage->message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", std::string(kProgramName).c_str());
    return kExitUsage;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.action == Options::Action::Help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.action == Options::Action::Version) {
    std::printf("%s %s\n", std::string(kProgramName).c_str(), GREETCARD_VERSION);
    return 0;
  }

  // A client gone while its answer is written is a failed write, not a signal
  // that ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();

  const unsigned cpus = greetcard::usableCpus();
  const unsigned painters = paintersOf(options, cpus);
  Service service({.painters = painters,
                   .queue = options.queue,
                   .cacheBytes = options.cacheMb << 20,
                   .publicUrl = options.publicUrl,
                   .address = options.senderAddress});
  auto server = HttpServer::open(service, options.address, options.port, ioThreadsFor(cpus));
  if (!server) {
    reportError(server.failure().message());
    return kExitCannotListen;
  }
  std::fprintf(stderr, "%s %s listening on %s (%u painters, queue %zu, cache %zu MB)\n",
               std::string(kProgramName).c_str(), GREETCARD_VERSION, (*server)->url().c_str(), painters,
               options.queue, options.cacheMb);
  if (options.publicUrl.empty()) {
    reportError("warning: no --public-url (GREETCARD_PUBLIC_URL) is given, so the links to send and the chats' "
                "previews are paths without an address, and chats show no picture; give the address people reach "
                "the service at, e.g. --public-url https://cards.example.org");
  }
  std::fflush(stderr);
  (*server)->run();
  service.finish();
  std::fprintf(stderr, "%s: stopped\n", std::string(kProgramName).c_str());
  return kExitStopped;
}
