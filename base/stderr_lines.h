// The programs' lines on stderr. Each is one line that starts with the program's name, its control
// characters shown, bounded so that it goes whole into one write; none ever waits for a reader (a
// line that cannot be written at once is dropped). The stand-in's lines said again and again, as
// a source that fails at each request would say one, are said once and then counted
// (repeated_lines.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/stderr_limits.h"

// The name that starts every line: the program's, given once at its start.
void NameStderrLines(const char* program);

// Messages quote what they were given; a control character in it must not break the one line.
std::string Printable(const std::string& text);

// Puts in `bytes` what is written for `line`: "<program>: ", the line with each control character
// shown as \xHH, and a line end; a longer one is cut between two UTF-8 characters and ends in
// "..." to fit MostStderrLineBytes. Gives the bytes' count. Allocates nothing.
std::size_t FormatStderrLine(std::string_view line, char (&bytes)[MostStderrLineBytes]);
// The same, as a string.
std::string StderrLine(const std::string& line);
// Writes the one line for `line` at once, or drops it. Allocates nothing.
void WriteStderrLine(std::string_view line);

// Says the line, or counts it when it is the line said last.
void SayOnStderr(const std::string& line);
// Says how often the last line came again since it was said, if it did: at the end.
void SayRepeatsLeft();
