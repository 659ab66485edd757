// The tool's own texts of its line, byte for byte, and the line's room. The tool composes its line
// of them; the stand-in fits its records to them and the follower prints the idle line from here,
// so that each shows what the tool would.
#pragma once

#include <stddef.h>

#include "text/short_text.h"

// Printed when no player answers or none plays a file (the tool ends it with CR LF).
inline constexpr char IdleLineText[] = "i'm not playing anything..";
// Before and after the song's name, or its two tags, in the line.
inline constexpr char OpeningText[] = "-[ playing \"";
inline constexpr char TagSeparatorText[] = ": ";
inline constexpr char ClosingText[] = "\" ";
// The time text after it: "(position)" when the length is this marker, else "(position/length)".
inline constexpr char NoLengthText[] = "0:00";
inline constexpr char TimeOpeningText[] = "(";
inline constexpr char TimeSeparatorText[] = "/";
inline constexpr char TimeClosingText[] = ")";

// The line is a text value of the tool's: it holds this many bytes at the most, and is cut there.
inline constexpr size_t LineRoom = ShortTextCapacity;
