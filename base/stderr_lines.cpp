#include "base/stderr_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/character_cut.h"
#include "base/repeated_lines.h"

namespace {

const char* programName = "";

// Standard error may be a socket (journald), a pipe, a terminal or a file; the pipe and the
// terminal were given a description of their own that never waits (KeepFromWaiting).
void WriteWithoutWaiting(const char* bytes, std::size_t size) {
    const ssize_t sent = send(STDERR_FILENO, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0 || errno != ENOTSOCK)
        return;
    pollfd writable{STDERR_FILENO, POLLOUT, 0};
    if (poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, bytes, size);
    }
}

// The lines said so far, for the whole run: a line may be said at the very end.
RepeatedLines& LinesSaid() {
    static RepeatedLines lines;
    return lines;
}

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The bytes a line is shown with, up to `room` of them: room enough to tell a line to cut.
struct Shown {
    char* bytes;
    std::size_t room;
    std::size_t size = 0;

    void Put(std::string_view text) {
        for (const char character : text)
            if (size < room)
                bytes[size++] = character;
    }
    void PutPrintable(std::string_view text) {
        for (const char character : text) {
            const auto byte = static_cast<unsigned char>(character);
            if (IsControl(byte)) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                Put(escaped);
            } else {
                Put({&character, 1});
            }
            if (size == room)
                return;
        }
    }
};

} // namespace

void NameStderrLines(const char* program) {
    programName = program;
}

std::string Printable(const std::string& text) {
    char bytes[4];
    std::string shown;
    for (const char character : text) {
        Shown one{bytes, sizeof bytes};
        one.PutPrintable({&character, 1});
        shown.append(bytes, one.size);
    }
    return shown;
}

std::size_t FormatStderrLine(std::string_view line, char (&bytes)[MostStderrLineBytes]) {
    // A few bytes past the bound: a line that reaches them is cut, and the cut is the same as
    // that of the whole line.
    char whole[MostStderrLineBytes + 4];
    Shown shown{whole, sizeof whole};
    shown.Put(programName);
    shown.Put(": ");
    shown.PutPrintable(line);
    std::string_view kept(whole, shown.size);
    const bool cut = shown.size + 1 > MostStderrLineBytes;
    if (cut)
        kept = CutAtCharacter(kept, MostStderrLineBytes - 4);
    std::memcpy(bytes, kept.data(), kept.size());
    const std::size_t size = kept.size();
    const std::string_view end = cut ? "...\n" : "\n";
    std::memcpy(bytes + size, end.data(), end.size());
    return size + end.size();
}

std::string StderrLine(const std::string& line) {
    char bytes[MostStderrLineBytes];
    return std::string(bytes, FormatStderrLine(line, bytes));
}

void WriteStderrLine(std::string_view line) {
    char bytes[MostStderrLineBytes];
    WriteWithoutWaiting(bytes, FormatStderrLine(line, bytes));
}

void SayOnStderr(const std::string& line) {
    for (const std::string& said : LinesToSay(LinesSaid(), line, SteadyClock::now()))
        WriteStderrLine(said);
}

void SayRepeatsLeft() {
    for (const std::string& said : LinesLeft(LinesSaid()))
        WriteStderrLine(said);
}
