// The exit statuses of greetcard-render, in one table: the program returns
// them, and --help and the manual page list them from here. They are chosen
// so that a scheduler (a Kubernetes Job's pod failure policy, a Slurm array,
// a script's retry loop) can act on them: 1 is worth another try, 2 is not,
// 130 and 143 say the run was stopped from outside.
#pragma once

#include <string_view>

namespace greetcard::cli {

inline constexpr int kExitDone = 0;         // every card written (or already there)
inline constexpr int kExitNotWritten = 1;   // a card, film, standard output, a folder or a manifest not written, or a line refused
inline constexpr int kExitUsage = 2;        // wrong usage (a picture for a terminal too), a refused NAME or address, an unreadable list or manifest
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT (128 + 2)
inline constexpr int kExitTerminated = 143;   // stopped by SIGTERM (128 + 15)

struct ExitStatusRow {
  int status;
  std::string_view meaning;  // as --help shows it, lines joined by '\n'
};

inline constexpr ExitStatusRow kExitStatuses[] = {
    {kExitDone, "every card written or already there; with --check: the manifests cover\nthe list once and every card was made"},
    {kExitNotWritten, "a card or film (or a folder, standard output or the manifest) could not\nbe written, or a list line was refused; with --check: lines missing,\nnot started, failed, refused or covered twice, or a manifest of an\nearlier list. Running again (the same shard) helps, but for refused\nlines"},
    {kExitUsage, "wrong usage (a picture sent to a terminal too), a refused NAME or\naddress, a list that cannot be read, --shard auto without a\nscheduler's index (or with indexes that disagree); with --check: a\nmanifest that cannot be read, is cut off or malformed"},
    {kExitInterrupted, "interrupted by SIGINT; the cards finished so far are kept and the\nmanifest is written"},
    {kExitTerminated, "stopped by SIGTERM (as schedulers stop a task), as for SIGINT"},
};

}  // namespace greetcard::cli
