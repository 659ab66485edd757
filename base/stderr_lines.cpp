#include "base/stderr_lines.h"

#include <cerrno>
#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/character_cut.h"
#include "base/repeated_lines.h"
#include "base/stderr_limits.h"

namespace {

// Standard error may be a socket (journald), a pipe, a terminal or a file; the pipe and the
// terminal were given a description of their own that never waits (see standard_handles.h).
void WriteWithoutWaiting(const std::string& bytes) {
    const ssize_t sent =
        send(STDERR_FILENO, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0 || errno != ENOTSOCK)
        return;
    pollfd writable{STDERR_FILENO, POLLOUT, 0};
    if (poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
    }
}

// The lines said so far, for the whole run: a line may be said at the very end.
RepeatedLines& LinesSaid() {
    static RepeatedLines lines;
    return lines;
}

} // namespace

std::string StderrLine(const std::string& line) {
    const std::string bytes = "wavo-standin: " + Printable(line);
    if (bytes.size() + 1 <= MostStderrLineBytes)
        return bytes + "\n";
    return std::string(CutAtCharacter(bytes, MostStderrLineBytes - 4)) + "...\n";
}

std::string Printable(const std::string& text) {
    std::string shown;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += character;
        }
    }
    return shown;
}

void SayOnStderr(const std::string& line) {
    for (const std::string& said : LinesToSay(LinesSaid(), line, SteadyClock::now()))
        WriteWithoutWaiting(StderrLine(said));
}

void SayRepeatsLeft() {
    for (const std::string& said : LinesLeft(LinesSaid()))
        WriteWithoutWaiting(StderrLine(said));
}
