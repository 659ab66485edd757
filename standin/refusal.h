// Why the stand-in player stops before it serves: one line for stderr and the exit status.
#pragma once

#include <string>

constexpr int ExitCannotServe = 1; // the pipe folder or the socket cannot be used safely
constexpr int ExitBadUsage = 2;    // a bad option or value

struct Refusal {
    int status;
    std::string message;
};
