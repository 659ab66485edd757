#include "support/tool_run.h"

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/programs.h"

namespace {

// Runs in the child, where standard input is /dev/null and standard output a captured pipe:
// only async-signal-safe calls.
void PrepareChild(const ToolStart& start) {
    // Signals this test process inherited as ignored would stay ignored through exec: the tool
    // starts with every signal in its default state, as a shell would start it.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    bool set = true;
    switch (start.output) {
    case ToolOutput::Captured:
        break;
    case ToolOutput::DevFull: {
        const int full = open("/dev/full", O_WRONLY);
        set = full >= 0 && dup2(full, 1) == 1 && close(full) == 0;
        break;
    }
    case ToolOutput::Closed:
        set = close(1) == 0;
        break;
    case ToolOutput::ReaderGone: {
        int ends[2];
        set =
            pipe(ends) == 0 && close(ends[0]) == 0 && dup2(ends[1], 1) == 1 && close(ends[1]) == 0;
        break;
    }
    case ToolOutput::SizeLimit: {
        // A file of no name that vanishes with the tool; the limit holds for the tool alone.
        const int file = open("/tmp", O_TMPFILE | O_WRONLY, 0600);
        const rlimit none{0, 0};
        set = file >= 0 && dup2(file, 1) == 1 && close(file) == 0 &&
              setrlimit(RLIMIT_FSIZE, &none) == 0;
        break;
    }
    }
    if (start.inputClosed)
        set = set && close(0) == 0;
    if (!set)
        _exit(126);
}

} // namespace

RunResult RunTool(ToolStart start) {
    std::vector<std::string> argv{Tool()};
    argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
    return RunProgram(argv, ToolRunBound, [&start] { PrepareChild(start); });
}

void ExpectPrinted(const RunResult& run, const std::string& line) {
    EXPECT_EQ(run.out, line);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.termSignal, 0) << "ended by a signal";
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(run.timedOut);
}

std::string ToolLine() {
    const RunResult tool = RunTool();
    EXPECT_EQ(tool.exitStatus, 0);
    EXPECT_EQ(tool.err, "");
    return tool.out;
}
