#include "follow/line_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/standard_handles.h"
#include "follow/song_output.h"
#include "platform/error_codes.h"
#include "platform/os2.h"
#include "query/query_driver.h"
#include "query/standard_output.h"

namespace {

// Room for a song line and its LF, or an --idle text as long as a bar could show: one write
// that a pipe takes whole or not at all, so that a reader never sees half a line.
uint8_t lineBytes[PIPE_BUF];

// Standard output may wait (a pipe whose reader was not there to reopen it by): each write
// checks first that it has room.
bool checkBeforeWrite = true;

bool SameLine(const ShownLine& one, const ShownLine& other) {
    if (one.own || other.own)
        return one.own == other.own && one.ownSize == other.ownSize &&
               std::memcmp(one.ownText, other.ownText, one.ownSize) == 0;
    return one.idle == other.idle && (one.idle || EqualText(one.song, other.song));
}

// The line's text, without its LF.
const uint8_t* TextOf(const LineOutput& output, const ShownLine& line, std::size_t& size) {
    if (line.own) {
        size = line.ownSize;
        return reinterpret_cast<const uint8_t*>(line.ownText);
    }
    if (line.idle) {
        size = std::strlen(output.idleText);
        return reinterpret_cast<const uint8_t*>(output.idleText);
    }
    size = static_cast<std::size_t>(TextLength(line.song));
    return TextStart(line.song);
}

// The bytes of the waiting line from `sent` on, at most PIPE_BUF of them.
const uint8_t* RestOf(const LineOutput& output, std::size_t& size) {
    std::size_t textSize = 0;
    const uint8_t* text = TextOf(output, output.writing, textSize);
    if (textSize < sizeof lineBytes) {
        std::memcpy(lineBytes, text, textSize);
        lineBytes[textSize] = '\n';
        size = textSize + 1 - output.sent;
        return lineBytes + output.sent;
    }
    if (output.sent == textSize) {
        size = 1;
        return reinterpret_cast<const uint8_t*>("\n");
    }
    size = std::min<std::size_t>(textSize - output.sent, PIPE_BUF);
    return text + output.sent;
}

// Standard output takes a write now: it has room (a pipe has a free page), or the write would
// fail (a reader gone, a closed handle), which the write itself then tells.
bool TakesAWrite() {
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && output.revents != 0;
}

// One write of what the output takes at once; the bytes it took, or 0 when it takes none now. A
// socket is sent to without waiting; a pipe, a terminal or a file is written once it has room.
// Never inlined, so that a failed write's address names this function, wherever it was called.
[[gnu::noinline]] std::size_t WriteSome(const uint8_t* bytes, std::size_t size) {
    for (;;) {
        if (checkBeforeWrite && !TakesAWrite())
            return 0;
        ssize_t written = send(STDOUT_FILENO, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written < 0 && errno == ENOTSOCK)
            written = write(STDOUT_FILENO, bytes, size);
        if (written > 0)
            return static_cast<std::size_t>(written);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        StandardOutput.error = written == 0 ? ERROR_WRITE_FAULT : Os2ErrorFromErrno(errno);
        CheckOutput();
        return 0; // not reached: the check has ended the process
    }
}

void Give(LineOutput& output, const ShownLine& line) {
    if (output.anyGiven && SameLine(output.newest, line))
        return;
    output.anyGiven = true;
    CopyLine(output.newest, line);
    if (output.writingDue && output.sent > 0) {
        // Begun: it is finished first, and this one follows unless it says the same.
        output.nextDue = !SameLine(output.writing, line);
        CopyLine(output.next, line);
    } else if (output.anyPrinted && SameLine(output.printed, line)) {
        output.writingDue = false; // the one not begun goes: the reader has this line already
    } else {
        output.writingDue = true;
        CopyLine(output.writing, line);
        output.sent = 0;
    }
    WriteWaitingLines(output);
}

} // namespace

void KeepOutputFromWaiting() {
    KeepFromWaiting(STDOUT_FILENO);
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    checkBeforeWrite = flags < 0 || (flags & O_NONBLOCK) == 0;
}

void CopyLine(ShownLine& to, const ShownLine& from) {
    to.idle = from.idle;
    to.song = from.song;
    to.own = from.own;
    to.ownSize = from.ownSize;
    if (from.own)
        std::memcpy(to.ownText, from.ownText, from.ownSize);
}

void ShowRecord(LineOutput& output) {
    if (!ComposeStatusLine()) {
        ShowIdle(output);
        return;
    }
    static ShownLine line; // static: its room for the song's own line is large
    line.song = StatusLine;
    Give(output, line);
}

void ShowIdle(LineOutput& output) {
    if (output.songLines) {
        ShowNoSong(*output.songLines, output);
        return;
    }
    static ShownLine line;
    line.idle = true;
    Give(output, line);
}

void ShowOwnLine(LineOutput& output, const ShownLine& line) {
    Give(output, line);
}

bool LineWaits(const LineOutput& output) {
    return output.writingDue;
}

void WriteWaitingLines(LineOutput& output) {
    while (output.writingDue) {
        std::size_t size = 0;
        const uint8_t* rest = RestOf(output, size);
        const std::size_t written = WriteSome(rest, size);
        if (written == 0)
            return;
        output.anyPrinted = true;
        CopyLine(output.printed, output.writing);
        output.sent += written;
        if (written < size)
            continue;
        std::size_t textSize = 0;
        TextOf(output, output.writing, textSize);
        if (output.sent <= textSize)
            continue; // a long text's LF is still to go
        output.writingDue = output.nextDue;
        CopyLine(output.writing, output.next);
        output.sent = 0;
        output.nextDue = false;
    }
}

void EndForGoneReader() {
    StandardOutput.error = ERROR_BROKEN_PIPE;
    CheckOutput();
    EndProcess(ERROR_BROKEN_PIPE); // not reached: the check has ended it
}
