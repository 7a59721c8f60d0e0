// The exit statuses of every program of the card, in one table: each program
// returns these and no other number, and tells in its --help and manual page
// what each means for it. They are chosen so that a script or a scheduler (a
// Kubernetes Job's pod failure policy, a Slurm array, a retry loop) can act
// on them: 1 is worth another try, 2 is not, 130 and 143 say the program was
// stopped from outside.
#pragma once

namespace greetcard::cmdline {

inline constexpr int kExitDone = 0;    // what was asked is done (or a text was shown)
inline constexpr int kExitFailed = 1;  // it could not be done: a file not written, no display, a port taken,
                                       // a picture that differs
inline constexpr int kExitUsage = 2;   // wrong usage: the command line (or what it names) cannot be run
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT (128 + 2)
inline constexpr int kExitTerminated = 143;   // stopped by SIGTERM (128 + 15)

}  // namespace greetcard::cmdline
