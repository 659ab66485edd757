// The stand-in's lines on stderr. Each is one line that starts with the program's name; none ever
// waits for a reader (a line that cannot be written at once is dropped); and a line said again
// and again, as a source that fails at each request would say it, is said once and then counted
// (repeated_lines.h).
#pragma once

#include <string>

// Messages quote what they were given; a control character in it must not break the one line.
std::string Printable(const std::string& text);

// The bytes written for `line`: "wavo-standin: ", the line made printable, and a line end; a
// longer one is cut between two UTF-8 characters and ends in "..." to fit MostStderrLineBytes.
std::string StderrLine(const std::string& line);
// Says "wavo-standin: <line>", or counts it when it is the line said last.
void SayOnStderr(const std::string& line);
// Says how often the last line came again since it was said, if it did: at the end.
void SayRepeatsLeft();
