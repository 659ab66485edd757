/*
 * Turns the first line of a password file into an MpdPassword. The file is opened once, and both
 * the checks and the read go through that one descriptor, so they concern the same file. A file
 * that cannot serve ends in a thrown Refusal, while one open to other users only adds a warning.
 */
#include "standin/mpd_password.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standin/refusal.h"

namespace {

Refusal UnusableFile(const std::string& file, const std::string& why) {
    return Refusal{ExitBadUsage, "--mpd-password-file " + file + ": " + why};
}

// Reads one byte past the bound, so that a file that grew since it was looked at is still caught.
std::string ReadBounded(int descriptor, const std::string& file) {
    std::string bytes;
    char chunk[1024];
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw UnusableFile(file, std::strerror(errno));
        if (got == 0)
            return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
        // Checked after each chunk, so at most 1024 bytes beyond the bound are ever held, however
        // large the file.
        if (bytes.size() > MostPasswordFileBytes)
            throw UnusableFile(file,
                               "larger than " + std::to_string(MostPasswordFileBytes) + " bytes");
    }
}

std::string FirstLine(const std::string& bytes) {
    // Without a newline find gives npos and substr takes everything.
    std::string line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

MpdPassword ReadMpdPassword(const std::string& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw UnusableFile(file, std::strerror(errno));
    MpdPassword password;
    try {
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
            throw UnusableFile(file, "not a regular file");
        if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            password.warnings.push_back("--mpd-password-file " + file +
                                        ": others than its owner may read it (chmod 600 it)");
        password.text = FirstLine(ReadBounded(descriptor, file));
    } catch (...) {
        // The descriptor is a plain int that nothing closes by itself, so a refusal must close it
        // before going on.
        close(descriptor);
        throw;
    }
    close(descriptor);
    if (password.text.empty())
        throw UnusableFile(file, "its first line is empty");
    return password;
}
