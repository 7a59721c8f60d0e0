// What each exit status of greetcard-render means: --help and the manual page
// list them from here. The numbers are every program's (command-line/
// exit_status.h).
#pragma once

#include <string_view>

#include "command-line/exit_status.h"

namespace greetcard::cli {

using cmdline::kExitDone;         // every card written (or already there)
using cmdline::kExitFailed;       // a card, film, standard output, a folder or a manifest not written, or a line refused
using cmdline::kExitUsage;        // wrong usage (a picture for a terminal too), a refused NAME or address, an unreadable list or manifest
using cmdline::kExitInterrupted;  // stopped by SIGINT
using cmdline::kExitTerminated;   // stopped by SIGTERM

struct ExitStatusRow {
  int status;
  std::string_view meaning;  // as --help shows it, lines joined by '\n'
};

inline constexpr ExitStatusRow kExitStatuses[] = {
    {kExitDone, "every card written or already there; with --check: the manifests cover\nthe list once and every card was made"},
    {kExitFailed, "a card or film (or a folder, standard output or the manifest) could not\nbe written, or a list line was refused; with --check: lines missing,\nnot started, failed, refused or covered twice, or a manifest of an\nearlier list. Running again (the same shard) helps, but for refused\nlines"},
    {kExitUsage, "wrong usage (a picture sent to a terminal too), a refused NAME or\naddress, a list that cannot be read, --shard auto without a\nscheduler's index (or with indexes that disagree); with --check: a\nmanifest that cannot be read, is cut off or malformed"},
    {kExitInterrupted, "interrupted by SIGINT; the cards finished so far are kept and the\nmanifest is written"},
    {kExitTerminated, "stopped by SIGTERM (as schedulers stop a task), as for SIGINT"},
};

}  // namespace greetcard::cli
