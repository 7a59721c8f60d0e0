// The exit statuses of greetcard-render, in one table: the program returns
// them, and --help lists them from here.
#pragma once

#include <string_view>

namespace greetcard::cli {

inline constexpr int kExitDone = 0;         // every card written
inline constexpr int kExitNotWritten = 1;   // a card, film, standard output or the output folder not written, or a line refused
inline constexpr int kExitUsage = 2;        // wrong usage (a picture for a terminal too), a refused NAME, or an unreadable list
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT or SIGTERM

struct ExitStatusRow {
  int status;
  std::string_view meaning;  // as --help shows it, lines joined by '\n'
};

inline constexpr ExitStatusRow kExitStatuses[] = {
    {kExitDone, "every card written"},
    {kExitNotWritten, "a card or film (or the output folder, or standard output) could not\nbe written, or a list line was refused"},
    {kExitUsage, "wrong usage (a picture sent to a terminal too), a refused NAME or\naddress, or a list that cannot be read"},
    {kExitInterrupted, "interrupted (SIGINT or SIGTERM); the cards finished so far are kept"},
};

}  // namespace greetcard::cli
