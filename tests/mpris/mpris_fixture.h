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

#include "base/steady_time.h"
#include "private_bus.h"
#include "support/case_name.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/tool_run.h"
#include "support/wait_until.h"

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

    // The tool's line once it is `expected`, else the last one when it is not within the bound:
    // the stand-in serves before the players have answered it.
    static std::string LineOnceShown(const std::string& expected) {
        std::string line;
        WaitUntil([&] { return (line = ToolLine()) == expected; }, 5s, 10ms);
        return line;
    }

    // Runs the tool until its line starts with `start`, within the bound; every run is answered at
    // once, whatever the players do.
    bool ShownWithin(const std::string& start) {
        return WaitUntil(
            [&] {
                const RunResult tool = RunTool();
                EXPECT_LT(tool.elapsed, 1s) << "a generous bound";
                return tool.out.rfind(start, 0) == 0;
            },
            5s, 10ms);
    }

    // The scripted peer (see mpris-peer), once it owns its name; its index in `players`.
    std::size_t StartPeer(const Arguments& arguments) {
        Arguments argv{PEER_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        players.push_back(Spawn(argv));
        peerErr.clear();
        EXPECT_TRUE(WaitForLine(players.back().out.get(), "ready"))
            << "the peer did not start: " << arguments[0];
        return players.size() - 1;
    }
    // Waits until the peer has begun an answer to a GetAll ("asked"), or has sent it
    // ("answering"), since the last such wait.
    bool PeerSays(std::size_t peer, const std::string& word) {
        return WaitForLine(players[peer].err.get(), word);
    }
    // Tells the peer to make its SIGUSR1 changes, and waits until it has.
    bool ChangePeer(std::size_t peer) {
        kill(players[peer].pid, SIGUSR1);
        return WaitForLine(players[peer].out.get(), "changed");
    }

    // How many of the lines the peer has written on stderr since the last such count or wait are
    // `line`, taking what is there without waiting.
    int CountPeerLines(std::size_t peer, const std::string& line) {
        const int descriptor = players[peer].err.get();
        int count = 0;
        char bytes[4096];
        pollfd ready{descriptor, POLLIN, 0};
        while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            const ssize_t got = read(descriptor, bytes, sizeof bytes);
            if (got <= 0)
                break;
            peerErr.append(bytes, static_cast<std::size_t>(got));
        }
        for (std::size_t end; (end = peerErr.find('\n')) != std::string::npos;) {
            count += peerErr.compare(0, end, line) == 0 ? 1 : 0;
            peerErr.erase(0, end + 1);
        }
        return count;
    }

    // Reads lines from `descriptor`, one byte at a time so that nothing after is taken, until one
    // is `line`; false when none is within the bound.
    static bool WaitForLine(int descriptor, const std::string& line) {
        const auto deadline = SteadyClock::now() + 5s;
        std::string current;
        while (SteadyClock::now() < deadline) {
            pollfd ready{descriptor, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            char byte = 0;
            if (read(descriptor, &byte, 1) != 1)
                return false;
            if (byte != '\n') {
                current += byte;
                continue;
            }
            if (current == line)
                return true;
            current.clear();
        }
        return false;
    }

    PrivateBus bus;
    Spawned standin;
    std::vector<Spawned> players;
    std::string peerErr; // a line begun, for CountPeerLines
};
