#include "follow/stderr_line.h"

#include <cstring>

#include <sys/uio.h>

void SayOnStderr(const char* line) {
    static constexpr char name[] = "nowplaying-follow: ";
    iovec parts[3] = {{const_cast<char*>(name), sizeof name - 1},
                      {const_cast<char*>(line), std::strlen(line)},
                      {const_cast<char*>("\n"), 1}};
    // One write, so that the line is never torn by another writer of the same stderr.
    [[maybe_unused]] const ssize_t written = writev(2, parts, 3);
}
