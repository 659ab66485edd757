// Runs the built tool as a child process with the standard handles a test asks for, collects
// every byte it leaves behind, and holds it to the one line it must print. Every wait is bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/process_runner.h"

// What the tool prints when it finds no player, or nothing to name.
inline const std::string IdleLine = "i'm not playing anything..\r\n";

// What the tool's standard output is.
enum class ToolOutput {
    Captured,   // a pipe the test reads
    DevFull,    // /dev/full: every write fails with ENOSPC
    Closed,     // no handle 1 at all
    ReaderGone, // a pipe whose reading end is already closed
    SizeLimit,  // a new file with the file-size limit (RLIMIT_FSIZE) at 0: every write fails
};

struct ToolStart {
    ToolOutput output = ToolOutput::Captured;
    bool inputClosed = false;           // standard input closed too (it is /dev/null otherwise)
    std::vector<std::string> arguments; // after the program's name
};

inline ToolStart WithOutput(ToolOutput output, bool inputClosed = false) {
    ToolStart start;
    start.output = output;
    start.inputClosed = inputClosed;
    return start;
}

// Long enough for a run that waits out the 2 s read bound, short enough not to hang the suite.
inline constexpr std::chrono::seconds ToolRunBound{10};

// The child starts with every signal in its default state and none blocked, so a SIGPIPE that the
// tool fails to ignore ends it, whatever this test process does.
RunResult RunTool(ToolStart start = {});

// The run ended on its own with status 0, having printed exactly `line` and nothing on standard
// error.
void ExpectPrinted(const RunResult& run, const std::string& line);

// The line the tool prints for the pipe as it is now; the run must end with status 0 and nothing
// on standard error.
std::string ToolLine();
