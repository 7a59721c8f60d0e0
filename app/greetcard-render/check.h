// --check: whether the manifests of a list's runs cover the list exactly once
// and every card was made; the lines that are not are named.
#pragma once

#include "options.h"

namespace greetcard::cli {

// Checks the manifests of the options against their --names list; returns
// the exit status (0 covered, 1 lines missing, failed, refused, covered twice
// or of another list, 2 a list or manifest that cannot be read, is cut off
// or malformed).
int runCheck(const Options& options);

}  // namespace greetcard::cli
