// MPD's answers cut into lines as they come, each at most MostMpdLineBytes: libmpdclient's own
// line reading gives up the connection at a line longer than its 4 KiB buffer (a long tag), so
// the source takes the connection's input raw and hands each line to libmpdclient's parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MpdLine {
    std::string text; // without its newline; a cut line holds its first MostMpdLineBytes
    bool cut = false;
};

// The lines come and not yet taken are whole[taken, come); once all are taken, the places are
// used again, each keeping the room its text grew to: once the lines have grown to their sizes,
// taking lines allocates nothing.
struct MpdLines {
    std::vector<MpdLine> whole;
    std::size_t come = 0;
    std::size_t taken = 0;
    MpdLine partial; // the line under way, until its newline comes
};

// Takes bytes of MPD's as they came, in pieces of any size.
void TakeBytes(MpdLines& lines, std::string_view bytes);
// The oldest whole line copied into `line`, whose room is kept; false while none has come.
bool NextLine(MpdLines& lines, MpdLine& line);
