// The follower's standard output: the tool's line for each record, ended by LF alone, printed
// only when it differs from the line printed before it.
#pragma once

#include "text/short_text.h"

struct ShownLines {
    const char* idleText; // printed for the idle line: the tool's own, or --idle's
    bool shown = false;   // a line was printed
    bool idle = false;    // the last line printed was the idle line
    ShortText song{};     // else, the last song line printed
};

// Prints the tool's line for the record that statusBuffer holds, unless it was the last printed.
void ShowRecord(ShownLines& lines);
// Prints the idle line unless it was the last printed.
void ShowIdle(ShownLines& lines);
// Standard output's reader has gone (the bar went away) while no line is due: ends the process as
// the next line's write would, by the tool's failure rules for a broken pipe.
[[noreturn]] void EndForGoneReader();
