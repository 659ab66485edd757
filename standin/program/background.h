// Going into the background once the pipe is served, as classic daemons do, so that a shell's
// next command finds the song.
#pragma once

#include "base/owned_fd.h"

// Forks. The parent never returns: it waits until the child says it serves, then prints the
// child's process id on standard output and exits with status 0; or until the child ends first,
// and then exits with the child's status (the child has said why on stderr), or with
// ExitCannotServe and a line of its own when the child was stopped before it served. A stop
// signal to the parent while it waits stops the child too. The child returns the descriptor on
// which it says it serves (SayServing), in a session of its own, its standard input and output
// on /dev/null; its standard error stays. Throws a StandinFailure with ExitCannotServe when the
// fork fails. `stopSignals` is the parent's descriptor of its stop signals.
OwnedFd GoIntoBackground(int stopSignals);
// The child serves: the parent waiting on `toParent` ends. Nothing when none waits.
void SayServing(OwnedFd& toParent);
