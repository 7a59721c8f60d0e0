// SIGINT and SIGTERM as a request to stop: the handler only records the
// signal, and the program looks at it between cards.
#pragma once

namespace greetcard::cli {

// Routes SIGINT and SIGTERM to the request.
void installInterruptHandlers();

// Whether a stop was asked for.
bool interruptRequested();

// The exit status of a stopped run: kExitInterrupted after SIGINT (Ctrl-C),
// kExitTerminated after SIGTERM (how schedulers and service managers stop a
// task), so that whoever started the program can tell which it was.
int interruptedStatus();

}  // namespace greetcard::cli
