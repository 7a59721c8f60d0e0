#include "interrupt.h"

#include <atomic>
#include <csignal>

#include "exit_status.h"

namespace greetcard::cli {
namespace {

// The first stop signal received, 0 while none was. A lock-free atomic is
// safe to set from a signal handler.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

}  // namespace

void installInterruptHandlers() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

bool interruptRequested() { return stopSignal.load(std::memory_order_relaxed) != 0; }

int interruptedStatus() { return stopSignal.load(std::memory_order_relaxed) == SIGTERM ? kExitTerminated : kExitInterrupted; }

}  // namespace greetcard::cli
