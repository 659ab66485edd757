// The follower's standard output: the tool's line for each record, ended by LF alone, printed
// only when it differs from the line printed before it. A line is written only as far as the
// output takes it without waiting (a bar that does not read leaves its pipe full): the loop goes
// on meanwhile, hearing its stop and its player, and a line that comes meanwhile takes the place
// of the one not yet begun, so that a bar that was away reads the newest line alone.
#pragma once

#include <cstddef>

#include "follow/song_line.h"
#include "text/short_text.h"

struct ShownSong;

// One line, as its record showed it: the idle line, or a song's; or the song's own line, made
// from a song message (`own`). Copied by CopyLine, which copies only the bytes of its own line
// that are used.
struct ShownLine {
    bool idle = false;
    ShortText song{};
    bool own = false;
    std::size_t ownSize = 0;
    char ownText[MostLineBytes];
};
void CopyLine(ShownLine& to, const ShownLine& from);

struct LineOutput {
    const char* idleText;           // printed for the idle line: the tool's own, or --idle's
    ShownSong* songLines = nullptr; // the song's own lines in place of the tool's, where asked
    bool anyGiven = false;          // a line was given to the output
    ShownLine newest;               // the last line given: printed, or waiting to be
    bool anyPrinted = false;
    ShownLine printed; // the last line begun on the output
    // Waiting to be written: `writing` from its byte `sent` on (a line begun is always finished),
    // then `next`.
    bool writingDue = false;
    ShownLine writing;
    std::size_t sent = 0;
    bool nextDue = false;
    ShownLine next;
};

// Makes standard output one that never waits, where it can be made so; else each write checks
// first that the output has room. Before the first line.
void KeepOutputFromWaiting();
// Gives the output the tool's line for the record that statusBuffer holds, unless it is the last
// given.
void ShowRecord(LineOutput& output);
// Gives the output the idle line unless it is the last given: in the song's own form where asked.
void ShowIdle(LineOutput& output);
// Gives the output a line of the song's own (`line.own`) unless it is the last given.
void ShowOwnLine(LineOutput& output, const ShownLine& line);
// True while a line waits for the output to take it: the loop waits for room then.
bool LineWaits(const LineOutput& output);
// Writes what waits, as far as the output takes it at once. A write that fails ends the process
// by the tool's own failure rules, naming this place.
void WriteWaitingLines(LineOutput& output);
// Standard output's reader has gone (the bar went away) while no line is due: ends the process as
// the next line's write would, by the tool's failure rules for a broken pipe.
[[noreturn]] void EndForGoneReader();
