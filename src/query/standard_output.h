// Standard output as a small buffered text stream on handle 1, written out at every line end, and
// the output check that ends the process when a write to it has failed.
#pragma once

#include "platform/os2.h"
#include "text/short_text.h"

struct TextStream {
    HFILE handle;
    APIRET error; // the first failed write's code; while set, the stream does nothing
    ULONG used;
    uint8_t buffer[512];
};

extern TextStream StandardOutput;

void WriteText(const ShortText& text);
void EndLine(); // CR LF, then everything collected goes out to the handle
// Takes the failure exit when a write has failed: a diagnostic on standard error naming where the
// check was made, and the error number as exit status.
[[gnu::noinline]] void CheckOutput();
// Flushes the stream (a failure there changes nothing) and ends the process.
[[noreturn]] void EndProcess(ULONG status);
