#include "base/small_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/owned_fd.h"
#include "base/standin_failure.h"

SmallFile ReadSmallFile(const std::string& option, const std::string& path, std::size_t mostBytes) {
    const auto unusable = [&](const std::string& why) {
        return BadUsage(option + " " + path + ": " + why);
    };
    // O_NONBLOCK: opening a FIFO would wait for a writer; O_NOCTTY: a terminal must not become
    // ours. The file is refused before a byte is read unless it is a regular one.
    const OwnedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        throw unusable(std::strerror(errno));
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw unusable("not a regular file");
    SmallFile read{{}, status.st_mode};
    // Read to the end, not to fstat's size, so that a file that grew since is still caught.
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw unusable(std::strerror(errno));
        if (got == 0)
            return read;
        read.bytes.append(chunk, static_cast<std::size_t>(got));
        if (read.bytes.size() > mostBytes)
            throw unusable("larger than " + std::to_string(mostBytes) + " bytes");
    }
}
