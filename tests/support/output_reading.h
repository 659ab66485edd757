// Reading what a program writes into a pipe as it comes: what is there now, its lines until a
// deadline, or everything until its last writer has gone. The pipe's read end is non-blocking, as
// Spawn makes a program's.
#pragma once

#include <string>

#include "base/steady_time.h"

// Adds what the pipe holds now to `into`; false once the stream has ended (or failed).
bool Drain(int descriptor, std::string& into);
// Adds what comes to `into` until it holds `lines` lines, each ended by LF, the stream ends or the
// deadline passes; true when it holds them.
bool ReadLinesUntil(int descriptor, std::string& into, int lines, SteadyTime deadline);
// Everything that comes until the last writer has gone, or until the deadline.
std::string ReadToEnd(int descriptor, SteadyTime deadline);
