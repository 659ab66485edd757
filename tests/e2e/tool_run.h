// Runs the built tool as a child process with the standard handles a test asks for, and collects
// what it leaves behind: every byte of its standard output and standard error, how it ended and
// how long it took. Every wait is bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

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

struct ToolRun {
    std::string out; // standard output (only when captured)
    std::string err; // standard error
    bool exited;     // ended through exit, not by a signal
    int status;      // the exit status, or the signal that ended it
    bool timedOut;   // still running at the bound and killed
    std::chrono::milliseconds elapsed;
};

// Long enough for a run that waits out the 2 s read bound, short enough not to hang the suite.
constexpr std::chrono::seconds ToolRunBound{10};

// The child starts with every signal in its default state and none blocked, so a SIGPIPE that the
// tool fails to ignore ends it, whatever this test process does.
ToolRun RunTool(ToolStart start = {});
