// greetcard-render: the greeting card of a name, or of every name of a list,
// painted without a window and written as PNG or BMP pictures, or as films of
// the painting (animated WebP, H.264 MP4).
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

#include "batch.h"
#include "check.h"
#include "exit_status.h"
#include "interrupt.h"
#include "options.h"
#include "report.h"
#include "single.h"

int main(int argc, char** argv) {
  using namespace greetcard::cli;
  // The name list is read from std::cin in blocks rather than byte by byte;
  // stdout and stderr are written through C stdio only.
  std::ios::sync_with_stdio(false);

  const greetcard::Outcome<Options> parsed = parseArguments(argc, argv);
  if (!parsed) {
    report(parsed.failure());
    std::fprintf(stderr, "Try '%s --help' for more information.\n", std::string(kProgramName).c_str());
    return kExitUsage;
  }
  const Options& options = *parsed;
  if (options.action == Options::Action::Help) {
    std::fputs(usageText().c_str(), stdout);
    return kExitDone;
  }
  if (options.action == Options::Action::Version) {
    std::printf("%s %s\n", std::string(kProgramName).c_str(), GREETCARD_VERSION);
    return kExitDone;
  }

  installInterruptHandlers();
#ifdef SIGPIPE
  // A closed pipe on standard output (`-o - | head -c 10`) is a failed write
  // that the program reports, not a signal that ends it without a word.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  try {
    if (options.action == Options::Action::Check) return runCheck(options);
    return options.namesFile ? runBatch(options) : runSingle(options);
  } catch (const std::exception& e) {
    // Each card guards its own painting and writing; this is what is left,
    // e.g. no memory for the list's workers.
    reportError(std::string("stopped: ") + e.what());
    return kExitFailed;
  }
}
