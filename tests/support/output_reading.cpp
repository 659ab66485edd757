/*
 * Empties a non-blocking descriptor and, for callers that want lines or a whole stream, waits with
 * poll between one emptying and the next. Both waiting readers share one loop and differ only in
 * the condition that ends it. The descriptor must be non-blocking, or a read could wait past the
 * deadline.
 */
#include "support/output_reading.h"

#include <cerrno>
#include <functional>

#include <poll.h>
#include <unistd.h>

#include "support/programs.h"

namespace {

// Adds what comes to `into` until `enough` holds for it, the stream ends or the deadline passes.
void ReadUntil(int descriptor, std::string& into,
               const std::function<bool(const std::string&)>& enough, SteadyTime deadline) {
    for (;;) {
        const bool open = Drain(descriptor, into);
        const int left = MillisecondsUntil(deadline);
        // Tested after the drain, so output already there is taken even when the deadline has
        // passed.
        if (enough(into) || !open || left == 0)
            return;
        pollfd waited{descriptor, POLLIN, 0};
        if (poll(&waited, 1, left) < 0 && errno != EINTR)
            return;
    }
}

} // namespace

bool Drain(int descriptor, std::string& into) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN means empty for now with a writer still there; a read of 0 is the end.
        return got < 0 && errno == EAGAIN;
    }
}

bool ReadLinesUntil(int descriptor, std::string& into, int lines, SteadyTime deadline) {
    const auto enough = [lines](const std::string& text) { return LineCount(text) >= lines; };
    ReadUntil(descriptor, into, enough, deadline);
    return enough(into);
}

std::string ReadToEnd(int descriptor, SteadyTime deadline) {
    const auto never = [](const std::string&) { return false; };
    std::string text;
    ReadUntil(descriptor, text, never, deadline);
    return text;
}
