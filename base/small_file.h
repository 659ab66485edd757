// Reading a small file named on the command line (--record, --mpd-password-file) whole.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

struct SmallFile {
    std::string bytes;
    mode_t mode = 0;
};

// The file's bytes and mode. Throws a StandinFailure with ExitBadUsage, as "<option> <path>: why",
// when it cannot be opened or read, is not a regular file (a FIFO or a device is refused at once,
// without waiting for a writer or touching the device) or holds more than `mostBytes`.
SmallFile ReadSmallFile(const std::string& option, const std::string& path, std::size_t mostBytes);
