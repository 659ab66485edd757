// The built stand-in player serving one known song, and what the abuse tests ask of it: its
// record, the tool's line for it, the answers a client's messages get, and its use of descriptors
// and memory while it serves a probe of the test's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/process_usage.h"
#include "support/programs.h"
#include "support/tool_run.h"

// The song the player serves, its whole record and the line the tool prints for it.
std::vector<std::string> PlayedSong();
std::string PlayedRecord();
std::string PlayedLine();

// Another stand-in's command line, for one started while the first serves the pipe.
std::vector<std::string> OtherSong();
// The other player's refusal: status 1 and one line that names the first player's pid.
void ExpectRefusedNaming(const RunResult& second, pid_t first);

// Starts the stand-in with the song on a cleared pipe and waits until it accepts connections.
bool StartServedPlayer(Spawned& player);

// Sends `messages` one by one, then ends the sending side: the player lets the client go once it
// has read them all. Gives every answer that came before the player closed, or nothing when it
// did not close within `timeout`.
std::optional<std::vector<std::string>> AnswersToMessages(const std::vector<std::string>& messages,
                                                          std::chrono::milliseconds timeout);

// The player's usage while it serves a probe of ours and nobody else, so that every client
// before has been let go: the probe's request must get the song's record. Nothing when it did
// not.
std::optional<ProcessUsage> UsageWhileServingAProbe(pid_t player);

// A test with the player serving the song from its start to its end, where it must stop as a
// player stopped by SIGTERM does.
class ServedPlayerTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(StartServedPlayer(player)); }
    void TearDown() override;

    Spawned player;
};
