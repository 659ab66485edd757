// Where a named pipe lives: "\PIPE\name" is the socket <base>/os2pipe-<uid>/<name>, lower-cased.
#pragma once

#include <stddef.h>

// Large enough for any path a Unix-domain socket address can hold, with its NUL.
constexpr size_t PipeSocketPathSize = 108;

// The folder of this user's pipes, NUL-terminated; false when it does not fit.
bool PipeFolderPath(char (&path)[PipeSocketPathSize]);
// The socket path of a pipe name; false for a name that is not a pipe's, holds an empty or ".."
// part, or does not fit.
bool PipeSocketPath(const char* pipeName, char (&path)[PipeSocketPathSize]);
