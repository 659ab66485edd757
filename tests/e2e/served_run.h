// One run of the tool against the test's player, and what every run must show.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "test_player.h"
#include "tool_run.h"

inline const std::string IdleLine = "i'm not playing anything..\r\n";
// "*rawinfo", LF, CR: the one message the tool sends.
inline const std::string RawInfoRequest = "\x2A\x72\x61\x77\x69\x6E\x66\x6F\x0A\x0D";

struct ServedRun {
    ToolRun tool;
    PlayerLog player;
};

inline ServedRun RunServed(PlayerScript script, ToolStart start = {}) {
    TestPlayer player(std::move(script));
    ToolRun tool = RunTool(start);
    return {tool, player.Finish()};
}

inline ServedRun RunServedRecord(std::string reply) {
    return RunServed({PlayerAnswer::Reply, std::move(reply)});
}

// The name a table's case gives its test.
template <class Case> std::string CaseName(const testing::TestParamInfo<Case>& tested) {
    return std::string(tested.param.name);
}
