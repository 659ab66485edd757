// The bounds of the programs' lines on stderr, each with its reason.
#pragma once

#include <chrono>
#include <cstddef>

#include <limits.h>

// Up to this many bytes go into a pipe whole or not at all, so no line written is ever torn.
inline constexpr std::size_t MostStderrLineBytes = PIPE_BUF;
// A line that keeps coming is said with its count at most this often, so that a line said at
// each request (as a source that fails at each would say one) cannot fill the journal.
inline constexpr std::chrono::milliseconds RepeatCountInterval{60000};
