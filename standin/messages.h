// The stand-in's lines on stderr. Each is one line that starts with the program's name; none ever
// waits for a reader (a line that cannot be written at once is dropped); and a line said again
// and again, as a warning at each request to a source that is gone, is said once and then
// counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <limits.h>

// Messages quote what they were given; a control character in it must not break the one line.
std::string Printable(const std::string& text);

// Up to this many bytes go into a pipe whole or not at all, so no line written is ever torn.
constexpr std::size_t StderrLineMostBytes = PIPE_BUF;
// The bytes written for `line`: "wavo-standin: ", the line made printable, and a line end; a
// longer one is cut between two UTF-8 characters and ends in "..." to fit StderrLineMostBytes.
std::string StderrLine(const std::string& line);
// Says "wavo-standin: <line>", or counts it when it is the line said last. Safe from any thread.
void SayOnStderr(const std::string& line);
// Says how often the last line came again since it was said, if it did: at the end.
void SayRepeatsLeft();

// ---- the counting on its own

using MessageClock = std::chrono::steady_clock;

// A line that keeps coming is said with its count at most this often.
constexpr std::chrono::seconds RepeatCountInterval{60};

struct RepeatedLines {
    std::string last;
    bool anySaid = false;
    long repeats = 0; // since `last` or its count was said
    MessageClock::time_point lastSaid{};
};

// The lines to write for `line`, coming at `now`: the count of the last line when another comes,
// the line itself when it is new, the count when the interval has passed, else nothing.
std::vector<std::string> LinesToSay(RepeatedLines& lines, const std::string& line,
                                    MessageClock::time_point now);
// The count of the last line, when it came again since it was said.
std::vector<std::string> LinesLeft(RepeatedLines& lines);
