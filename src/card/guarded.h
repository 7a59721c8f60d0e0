// Inside the card library: work that may throw (the engine allocates, starts
// threads; the PNG encoder and Qt's writers report errors by exception) run
// so that what it throws comes back as a Failure of kind CannotMake, never
// across the library's face.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "card/failure.h"

namespace greetcard {

// Runs `work` (which answers with an Outcome); an exception it throws becomes
// a Failure of kind CannotMake with `what` and `path`.
template <typename Work>
auto guarded(const std::string& what, const std::string& path, Work&& work) -> decltype(work()) {
  const auto failure = [&](std::string reason) { return Failure{FailureKind::CannotMake, what, path, std::move(reason)}; };
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::system_error& e) {
    return failure(e.code().message());
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace greetcard
