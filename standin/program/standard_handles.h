// Standard input, output and error as the stand-in needs them when it runs for days, started by
// whatever started it.
#pragma once

// Opens /dev/null on each of 0, 1 and 2 that is closed, so that no descriptor the player opens
// takes one of their places: a warning meant for stderr would go to a client. Runs first.
void KeepStandardHandlesOpen();
// Gives standard error, where it is a pipe or a terminal, an open file description of its own
// that never waits, so that a reader that stops reading cannot stop the player. (Setting
// O_NONBLOCK on the description shared with the shell would change the shell's terminal too.)
void KeepStderrFromWaiting();
