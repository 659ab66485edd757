/*
 * Passes each message through the repeat counting first, then escapes, cuts and writes whatever
 * lines come out. The count is kept in one state for the whole process, behind a mutex, so a count
 * still pending at the end is lost unless SayRepeatsLeft is called.
 */
#include "standin/messages.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standin/song_text.h"

namespace {

std::string AgainText(const std::string& line, long repeats) {
    return line + " (again " + std::to_string(repeats) + (repeats == 1 ? " time)" : " times)");
}

// Standard error may be a socket (journald), a pipe, a terminal or a file; the pipe and the
// terminal were given a description of their own that never waits (see standard_handles.h).
void WriteWithoutWaiting(const std::string& bytes) {
    const ssize_t sent =
        send(STDERR_FILENO, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Only ENOTSOCK goes on to write(); a full socket fails with another error, and the line is
    // dropped.
    if (sent >= 0 || errno != ENOTSOCK)
        return;
    pollfd writable{STDERR_FILENO, POLLOUT, 0};
    if (poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
    }
}

// The mutex is held through the writes too, so no other thread's line comes between a count and
// the line after it.
struct Stderr {
    std::mutex mutex;
    RepeatedLines lines;
};

// Never destroyed: a source's thread may still say something while the process ends.
Stderr& TheStderr() {
    static Stderr* const stderrState = new Stderr;
    return *stderrState;
}

} // namespace

std::string StderrLine(const std::string& line) {
    const std::string bytes = "wavo-standin: " + Printable(line);
    if (bytes.size() + 1 <= StderrLineMostBytes)
        return bytes + "\n";
    // The 4 bytes kept free are for "..." and the newline.
    return std::string(CutAtCharacter(bytes, StderrLineMostBytes - 4)) + "...\n";
}

std::string Printable(const std::string& text) {
    std::string shown;
    for (const char character : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be escaped as
        // control characters.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            // Four characters and the NUL: a newline becomes \x0A.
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
    Stderr& state = TheStderr();
    const std::lock_guard<std::mutex> held(state.mutex);
    for (const std::string& said : LinesToSay(state.lines, line, MessageClock::now()))
        WriteWithoutWaiting(StderrLine(said));
}

void SayRepeatsLeft() {
    Stderr& state = TheStderr();
    const std::lock_guard<std::mutex> held(state.mutex);
    for (const std::string& said : LinesLeft(state.lines))
        WriteWithoutWaiting(StderrLine(said));
}

std::vector<std::string> LinesToSay(RepeatedLines& lines, const std::string& line,
                                    MessageClock::time_point now) {
    std::vector<std::string> said;
    if (lines.anySaid && line == lines.last) {
        ++lines.repeats;
        // Checked only when a repeat arrives, as no timer runs: said at 0 s, repeated at 20, 40
        // and 60 s, the line gives "(again 3 times)" at 60 s.
        if (now - lines.lastSaid >= RepeatCountInterval) {
            said.push_back(AgainText(line, lines.repeats));
            lines.repeats = 0;
            lines.lastSaid = now;
        }
        return said;
    }
    // Must come before `last` is overwritten, since the count quotes the old line.
    said = LinesLeft(lines);
    said.push_back(line);
    lines.anySaid = true;
    lines.last = line;
    lines.repeats = 0;
    lines.lastSaid = now;
    return said;
}

std::vector<std::string> LinesLeft(RepeatedLines& lines) {
    if (lines.repeats == 0)
        return {};
    const long repeats = lines.repeats;
    lines.repeats = 0;
    return {AgainText(lines.last, repeats)};
}
