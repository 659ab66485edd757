/*
 * Reopens a pipe or character device through /proc to get a description of its own, then puts that
 * in the handle's place.
 */
#include "base/standard_handles.h"

#include <cstdio>

#include <sys/stat.h>

#include "base/owned_fd.h"

void KeepFromWaiting(int handle) {
    struct stat status {};
    if (fstat(handle, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))
        return;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", handle);
    const OwnedFd own(open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // dup2 leaves close-on-exec off on the handle, so programs started later still inherit it.
    if (own)
        dup2(own.get(), handle);
}
