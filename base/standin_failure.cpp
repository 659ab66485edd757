/*
 * Builds the failures that stop the program, each a message with its exit status, and the errno
 * texts for them.
 */
#include "base/standin_failure.h"

#include <cerrno>
#include <cstring>

StandinFailure CannotServe(const std::string& message) {
    return StandinFailure{ExitCannotServe, message};
}

StandinFailure BadUsage(const std::string& message) {
    return StandinFailure{ExitBadUsage, message};
}

// Call it right after the failed call, before anything else can change errno.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string SystemError(const std::string& what, const std::string& path) {
    return SystemError(what + " " + path);
}
