// The tool's main procedure: ask the player what it plays and print one line about it.
#pragma once

#include "text/short_text.h"

extern ShortText StatusLine; // the request, then the file path, at the end the printed line
extern ShortText TimeText;   // the length text, then "(position/length)" or "(position)"

[[noreturn]] void QueryDriver();
// Prints "i'm not playing anything.." and ends the process with status 0.
[[noreturn]] void ReportIdle();

// Builds TimeText and StatusLine from statusBuffer; false when the player reports no file, so the
// idle line is due. Ends nothing, so the whole reply-to-line path can be driven from a test.
bool ComposeStatusLine();
