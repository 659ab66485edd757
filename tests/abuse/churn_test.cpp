// Churn at the client bound: one process keeps 1,500 connections to the player, each silent, and
// connects anew as the player lets one go, so that the player lets a client go at nearly every
// turn; meanwhile the tool runs. Every run prints the song, in every mode: a client that has
// asked is never the one let go, however long its source takes to answer.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "served_player.h"
#include "standin/limits.h"
#include "support/case_name.h"
#include "support/tool_run.h"
#include "support/wait_until.h"
#ifdef NOWPLAYING_MPD
#include "mpd/slow_mpd.h"
#endif

namespace {

constexpr int Connections = 1500;
constexpr int ToolRuns = 15;

// Keeps `Connections` open, connecting anew (without waiting for room in the player's queue) for
// each one the player closes, until `stop`. Counts the connections the player let go.
void ChurnUntil(const std::atomic<bool>& stop, std::atomic<long>& letGo) {
    std::vector<OwnedFd> open;
    while (!stop) {
        while (open.size() < static_cast<std::size_t>(Connections)) {
            OwnedFd client = ConnectSeqpacketNoWait(E2ePipePath());
            if (!client)
                break;
            open.push_back(std::move(client));
        }
        std::vector<pollfd> waited;
        for (const OwnedFd& client : open)
            waited.push_back({client.get(), POLLIN, 0});
        if (poll(waited.data(), waited.size(), 10) <= 0)
            continue;
        // Those the player let go are closed as the rest are kept.
        std::vector<OwnedFd> kept;
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (waited[i].revents == 0)
                kept.push_back(std::move(open[i]));
            else
                ++letGo;
        }
        open = std::move(kept);
    }
}

struct ChurnCase {
    const char* name;
    // Starts the player in this mode; gives the line the tool must print, or "" when it cannot.
    std::function<std::string(Spawned& player)> start;
    std::function<void()> stop;
};

void PrintTo(const ChurnCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<ChurnCase> ChurnCases() {
    std::vector<ChurnCase> cases{
        {"Song",
         [](Spawned& player) { return StartServedPlayer(player) ? PlayedLine() : std::string(); },
         [] {}},
    };
#ifdef NOWPLAYING_MPD
    // An MPD that answers each command after 200 ms, which the player follows: the churn starts
    // once the player has heard the song (a request before gets the idle line at once).
    static SlowMpd mpd;
    cases.push_back({"SlowMpd",
                     [](Spawned& player) {
                         ClearPlayerPipe();
                         const std::string line = "-[ playing \"Artist: Title\" (0:12/0:30)\r\n";
                         if (!StartSlowMpd(mpd, 200ms) ||
                             !StartStandin(player, {"--mpd=" + mpd.socketPath}))
                             return std::string();
                         WaitUntil([&line] { return ToolLine() == line; }, 10s);
                         return line;
                     },
                     [] { StopSlowMpd(mpd); }});
#endif
    return cases;
}

class Churn : public testing::TestWithParam<ChurnCase> {};

TEST_P(Churn, EveryToolRunPrintsTheSong) {
    rlimit descriptors{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    if (descriptors.rlim_max < static_cast<rlim_t>(Connections) + 100)
        GTEST_SKIP() << "the descriptor limit is too low for " << Connections << " connections";
    const rlim_t kept = descriptors.rlim_cur;
    descriptors.rlim_cur = std::max<rlim_t>(kept, static_cast<rlim_t>(Connections) + 100);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &descriptors), 0);

    Spawned player;
    const std::string line = GetParam().start(player);
    ASSERT_NE(line, "") << "the player did not start";
    std::atomic<bool> stop{false};
    std::atomic<long> letGo{0};
    std::thread churner([&] { ChurnUntil(stop, letGo); });
    // The churn has reached the bound: the player lets clients go for new ones.
    for (int i = 0; i < 500 && letGo < Connections - MostClients; ++i)
        std::this_thread::sleep_for(10ms);
    const long letGoBefore = letGo;
    int printed = 0;
    std::vector<RunResult> runs;
    for (int run = 0; run < ToolRuns; ++run)
        runs.push_back(RunTool());
    const long letGoDuring = letGo - letGoBefore;
    stop = true;
    churner.join();
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    GetParam().stop();
    ClearPlayerPipe();
    descriptors.rlim_cur = kept;
    setrlimit(RLIMIT_NOFILE, &descriptors);

    for (const RunResult& run : runs)
        printed += run.out == line;
    std::printf("%d of %d tool runs printed the song; %ld connections let go during them\n",
                printed, ToolRuns, letGoDuring);
    EXPECT_GE(letGoBefore, Connections - MostClients) << "the churn never reached the bound";
    EXPECT_GT(letGoDuring, 0) << "the churn stopped";
    EXPECT_EQ(printed, ToolRuns);
    for (const RunResult& run : runs)
        EXPECT_EQ(run.err, "");
    EXPECT_EQ(stopped.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Churn, testing::ValuesIn(ChurnCases()), CaseName<ChurnCase>);

} // namespace
