// MPD's answers cut into lines as they come, each at most MostMpdLineBytes: libmpdclient's own
// line reading gives up the connection at a line longer than its 4 KiB buffer (a long tag), so
// the source takes the connection's input raw and hands each line to libmpdclient's parser.
#pragma once

#include <deque>
#include <string>
#include <string_view>

struct MpdLine {
    std::string text; // without its newline; a cut line holds its first MostMpdLineBytes
    bool cut = false;
};

struct MpdLines {
    std::deque<MpdLine> whole; // come, not yet taken
    MpdLine partial;           // the line under way, until its newline comes
};

// Takes bytes of MPD's as they came, in pieces of any size.
void TakeBytes(MpdLines& lines, std::string_view bytes);
// The oldest whole line into `line`; false while none has come.
bool NextLine(MpdLines& lines, MpdLine& line);
