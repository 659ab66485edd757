#include "follow/line_output.h"

#include <cstring>

#include "platform/os2.h"
#include "query/query_driver.h"
#include "query/standard_output.h"

void WriteWholeLine(const char* bytes, std::size_t count) {
    ULONG written = 0;
    StandardOutput.error = DosWrite(STANDARD_OUTPUT, bytes, static_cast<ULONG>(count), &written);
    CheckOutput();
}

namespace {

// Room for a song line and its LF, or an --idle text as long as a bar could show.
uint8_t lineBytes[4096];

// One write of the bytes and LF where they fit, so that a reader never sees half a line; a write
// that fails ends the process by the tool's own failure rules, naming this place.
void PrintLine(const uint8_t* bytes, size_t count) {
    ULONG written = 0;
    APIRET error = NO_ERROR;
    if (count < sizeof lineBytes) {
        std::memcpy(lineBytes, bytes, count);
        lineBytes[count] = '\n';
        error = DosWrite(STANDARD_OUTPUT, lineBytes, static_cast<ULONG>(count + 1), &written);
    } else {
        error = DosWrite(STANDARD_OUTPUT, bytes, static_cast<ULONG>(count), &written);
        if (error == NO_ERROR)
            error = DosWrite(STANDARD_OUTPUT, "\n", 1, &written);
    }
    StandardOutput.error = error;
    CheckOutput();
}

} // namespace

void ShowRecord(ShownLines& lines) {
    if (!ComposeStatusLine()) {
        ShowIdle(lines);
        return;
    }
    if (lines.shown && !lines.idle && EqualText(lines.song, StatusLine))
        return;
    PrintLine(TextStart(StatusLine), static_cast<size_t>(TextLength(StatusLine)));
    lines.shown = true;
    lines.idle = false;
    lines.song = StatusLine;
}

void ShowIdle(ShownLines& lines) {
    if (lines.songLines) {
        ShowNoSong(*lines.songLines);
        return;
    }
    if (lines.shown && lines.idle)
        return;
    PrintLine(reinterpret_cast<const uint8_t*>(lines.idleText), std::strlen(lines.idleText));
    lines.shown = true;
    lines.idle = true;
}

void EndForGoneReader() {
    StandardOutput.error = ERROR_BROKEN_PIPE;
    CheckOutput();
    EndProcess(ERROR_BROKEN_PIPE); // not reached: the check has ended it
}
