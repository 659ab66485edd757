// One run of the tool against the test's player: what the tool left behind and what the player
// received.
#pragma once

#include <utility>

#include "support/tool_run.h"
#include "test_player.h"

struct ServedRun {
    RunResult tool;
    PlayerLog player;
};

inline ServedRun RunServed(PlayerScript script, ToolStart start = {}) {
    TestPlayer player(std::move(script));
    RunResult tool = RunTool(std::move(start));
    return {tool, player.Finish()};
}

inline ServedRun RunServedRecord(std::string reply) {
    return RunServed({PlayerAnswer::Reply, std::move(reply)});
}
