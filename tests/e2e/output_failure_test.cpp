// A standard output that takes no writes: the diagnostic on standard error, the error number as
// exit status, and nothing of the line anywhere else.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "served_run.h"
#include "support/case_name.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/status_record.h"

namespace {

enum class Line { Idle, Status };

struct FailureCase {
    const char* name;
    ToolOutput output;
    int error;
};

const FailureCase FailureCases[] = {
    {"DevFull", ToolOutput::DevFull, 112},
    {"Closed", ToolOutput::Closed, 6},
    {"ReaderGone", ToolOutput::ReaderGone, 109},
    {"SizeLimit", ToolOutput::SizeLimit, 39},
};

void PrintTo(const FailureCase& failure, std::ostream* os) {
    *os << failure.name;
}

const std::string StatusRecord = RecordOf({"C:\\a.mp3", "Title", "Artist", "4:56", "1:23"});

// Runs the tool towards one of the two lines; gives the location its diagnostic names, or ""
// after recording why there is none.
std::string FailedLocation(const FailureCase& failure, Line line) {
    RunResult tool;
    if (line == Line::Idle) {
        ClearPlayerPipe();
        tool = RunTool(WithOutput(failure.output));
    } else {
        const ServedRun run =
            RunServed({PlayerAnswer::Reply, StatusRecord}, WithOutput(failure.output));
        EXPECT_EQ(run.player.messages, std::vector<std::string>{RequestBytes()});
        tool = run.tool;
    }
    EXPECT_EQ(tool.out, "");
    EXPECT_EQ(tool.termSignal, 0) << "ended by a signal";
    EXPECT_EQ(tool.exitStatus, failure.error);
    EXPECT_FALSE(tool.timedOut);
    const std::regex diagnostic("Runtime error " + std::to_string(failure.error) +
                                " at ([0-9A-F]{8}) TID=1\\.\r\n");
    std::smatch found;
    if (!std::regex_match(tool.err, found, diagnostic)) {
        ADD_FAILURE() << "standard error: \"" << testing::PrintToString(tool.err) << "\"";
        return "";
    }
    return found[1];
}

class OutputFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(OutputFailureTest, OnTheIdleLine) {
    FailedLocation(GetParam(), Line::Idle);
}

TEST_P(OutputFailureTest, OnTheStatusLine) {
    FailedLocation(GetParam(), Line::Status);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailureTest, testing::ValuesIn(FailureCases),
                         CaseName<FailureCase>);

// The location names the check that found the failure: one for each line, whatever the failure,
// the same in every run.
TEST(OutputFailureLocationTest, OnePerCheckAndStableFromRunToRun) {
    std::map<Line, std::vector<std::string>> seen;
    for (int round = 0; round < 2; ++round)
        for (const FailureCase& failure : FailureCases)
            for (Line line : {Line::Idle, Line::Status})
                seen[line].push_back(FailedLocation(failure, line));
    for (Line line : {Line::Idle, Line::Status}) {
        ASSERT_FALSE(seen[line].empty());
        for (const std::string& location : seen[line])
            EXPECT_EQ(location, seen[line].front()) << "line " << static_cast<int>(line);
    }
    EXPECT_NE(seen[Line::Idle].front(), seen[Line::Status].front());
}

// README.md's way to name a failed check in a build: addr2line -f -C on the program names the
// function, demangled; the idle line's is ReportIdle.
TEST(OutputFailureLocationTest, Addr2lineNamesTheFunctionOfEachCheck) {
    const std::string addr2line = "/usr/bin/addr2line";
    if (access(addr2line.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << addr2line << " (Debian binutils)";
    for (Line line : {Line::Idle, Line::Status}) {
        const std::string location = FailedLocation(FailureCases[0], line);
        ASSERT_NE(location, "");
        const RunResult named = RunProgram({addr2line, "-f", "-C", "-e", Tool(), "0x" + location});
        ASSERT_EQ(named.exitStatus, 0) << named.err;
        const std::string function = named.out.substr(0, named.out.find('\n'));
        EXPECT_NE(function, "??") << location;
        EXPECT_EQ(function.rfind("_Z", 0), std::string::npos) << "not demangled: " << function;
        if (line == Line::Idle) {
            EXPECT_EQ(function, "ReportIdle()");
        }
    }
}

// With handle 1 closed the pipe's socket could take its number: the line must then not go down
// the pipe, and the player sees the one request and nothing more.
struct ClosedStart {
    const char* name;
    bool inputClosed;
};

void PrintTo(const ClosedStart& start, std::ostream* os) {
    *os << start.name;
}

class ClosedOutputWithPlayerTest : public testing::TestWithParam<ClosedStart> {};

TEST_P(ClosedOutputWithPlayerTest, LineNeverReachesThePlayer) {
    const ServedRun run = RunServed({PlayerAnswer::Reply, StatusRecord},
                                    WithOutput(ToolOutput::Closed, GetParam().inputClosed));
    EXPECT_TRUE(run.player.accepted);
    EXPECT_EQ(run.player.messages, std::vector<std::string>{RequestBytes()});
    EXPECT_EQ(run.tool.termSignal, 0) << "ended by a signal";
    EXPECT_EQ(run.tool.exitStatus, 6);
    EXPECT_TRUE(
        std::regex_match(run.tool.err, std::regex("Runtime error 6 at [0-9A-F]{8} TID=1\\.\r\n")))
        << testing::PrintToString(run.tool.err);
}

const ClosedStart ClosedStarts[] = {{"OutputClosed", false}, {"InputAndOutputClosed", true}};

INSTANTIATE_TEST_SUITE_P(Handles, ClosedOutputWithPlayerTest, testing::ValuesIn(ClosedStarts),
                         CaseName<ClosedStart>);

} // namespace
