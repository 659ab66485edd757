// Why the stand-in player stops, before it serves or while it serves: one line for stderr and the
// exit status.
#pragma once

#include <string>

#include "base/exit_status.h"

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
