// The follower's standard output: the tool's line for each record, ended by LF alone, printed
// only when it differs from the line printed before it.
#pragma once

#include <cstddef>

#include "follow/song_output.h"
#include "text/short_text.h"

struct ShownLines {
    const char* idleText;           // printed for the idle line: the tool's own, or --idle's
    bool shown = false;             // a line was printed
    bool idle = false;              // the last line printed was the idle line
    ShortText song{};               // else, the last song line printed
    ShownSong* songLines = nullptr; // the song's own lines in place of the tool's, where asked
};

// Prints the tool's line for the record that statusBuffer holds, unless it was the last printed.
void ShowRecord(ShownLines& lines);
// Prints the idle line unless it was the last printed.
void ShowIdle(ShownLines& lines);
// Writes `count` bytes, a whole line and its LF, in one write; a write that fails ends the process
// by the tool's own failure rules, naming this place.
void WriteWholeLine(const char* bytes, std::size_t count);
// Standard output's reader has gone (the bar went away) while no line is due: ends the process as
// the next line's write would, by the tool's failure rules for a broken pipe.
[[noreturn]] void EndForGoneReader();
