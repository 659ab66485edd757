// Why the stand-in player stops, before it serves or while it serves: one line for stderr and the
// exit status.
#pragma once

#include <string>

constexpr int ExitCannotServe = 1;   // the pipe folder or the socket cannot be used safely
constexpr int ExitBadUsage = 2;      // a bad option or value
constexpr int ExitHelpUnwritten = 3; // the help or the version cannot be written

struct StandinFailure {
    int status;
    std::string message;
};

StandinFailure CannotServe(const std::string& message);
StandinFailure BadUsage(const std::string& message);
// "<what>: " and the text of errno, for a call that failed.
std::string SystemError(const std::string& what);
// "<what> <path>: " and the text of errno, for a call on `path` that failed.
std::string SystemError(const std::string& what, const std::string& path);
