// What the MPRIS tests share: a private bus for each test, the built stand-in serving the pipe
// with --mpris on it, the built tool, and players on the bus (mpv with mpv-mpris, or the tests'
// scripted peer).
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "private_bus.h"
#include "support/case_name.h"
#include "support/pipe_folder.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/tool_run.h"

using Arguments = std::vector<std::string>;

class MprisE2e : public testing::Test {
  protected:
    void SetUp() override {
        ClearPlayerPipe();
        ASSERT_EQ(StartBus(bus), "");
    }
    void TearDown() override {
        if (standin.pid > 0)
            Stop(standin, SIGTERM, 5s);
        for (Spawned& player : players) {
            if (player.pid > 0)
                kill(player.pid, SIGCONT); // a test may have stopped it
            if (player.pid > 0)
                Stop(player, SIGTERM, 5s);
        }
        StopBus(bus);
        ClearPlayerPipe();
    }

    // Starts the stand-in with --mpris and the arguments, and waits until it serves the pipe.
    bool StartStandin(const Arguments& arguments = {"--mpris"}) {
        return ::StartStandin(standin, arguments);
    }
    // Stops the stand-in, which must end as a stopped player does, and gives its stderr.
    std::string StopStandin() {
        const RunResult stopped = Stop(standin, SIGTERM, 5s);
        EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
        EXPECT_EQ(stopped.out, "");
        return stopped.err;
    }

    // The scripted peer (see mpris-peer), once it owns its name; its index in `players`.
    std::size_t StartPeer(const Arguments& arguments) {
        Arguments argv{PEER_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        players.push_back(Spawn(argv));
        const Spawned& peer = players.back();
        pollfd ready{peer.outFd, POLLIN, 0};
        char word[8] = {};
        EXPECT_TRUE(poll(&ready, 1, 5000) == 1 && read(peer.outFd, word, 6) == 6 &&
                    std::string(word) == "ready\n")
            << "the peer did not start: " << arguments[0];
        return players.size() - 1;
    }

    PrivateBus bus;
    Spawned standin;
    std::vector<Spawned> players;
};
