// Clients of every kind at once beside the built tool: silent ones, flooding ones, one that asks
// on one connection every half second, and more than the player holds. The player serves all of
// them together, so none of them holds up the tool's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "served_player.h"
#include "standin/serving_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SilentClients = 64;
constexpr int FloodingClients = 64;
constexpr auto ToolAnswerBound = 100ms;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Asks and sends garbage on one connection as fast as the player answers, reading every answer;
// connects anew whenever the player lets it go.
void FloodUntil(const std::atomic<bool>& stop, std::atomic<long>& answers) {
    const std::string request = RequestBytes();
    int client = -1;
    while (!stop) {
        if (client < 0 && (client = ConnectWithin(100ms)) < 0)
            continue;
        bool gone = false;
        for (int i = 0; i < 4 && !gone; ++i)
            gone = send(client, i == 0 ? request.data() : "garbage", i == 0 ? request.size() : 7,
                        MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                   errno != EAGAIN;
        pollfd waited{client, POLLIN, 0};
        if (!gone && poll(&waited, 1, 20) > 0) {
            char answer[1024];
            for (ssize_t got; (got = recv(client, answer, sizeof answer, MSG_DONTWAIT)) != 0;) {
                if (got < 0) {
                    gone = errno != EAGAIN;
                    break;
                }
                ++answers;
            }
            gone = gone || (waited.revents & (POLLHUP | POLLERR)) != 0;
        }
        if (gone) {
            close(client);
            client = -1;
        }
    }
    if (client >= 0)
        close(client);
}

class ManyClients : public ServedPlayerTest {
  protected:
    // The tool's run, expected to print the song; gives how long it took.
    Clock::duration ToolRunTook() {
        const Clock::time_point started = Clock::now();
        const RunResult tool = RunTool();
        const Clock::duration took = Clock::now() - started;
        ExpectPrinted(tool, PlayedLine());
        return took;
    }
};

TEST_F(ManyClients, TheToolIsAnsweredAtOnceBesideSilentAndFloodingClients) {
    std::atomic<bool> stop{false};
    std::atomic<long> floodAnswers{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < FloodingClients; ++i)
        flooders.emplace_back([&] { FloodUntil(stop, floodAnswers); });
    // The silent ones come last, so that every one of them is still held when the tool asks.
    std::this_thread::sleep_for(200ms);
    std::vector<int> silent;
    for (int i = 0; i < SilentClients; ++i)
        silent.push_back(ConnectWithin(1s));
    std::vector<Clock::duration> took;
    for (int run = 0; run < 5; ++run)
        took.push_back(ToolRunTook());
    const long answersDuringRuns = floodAnswers;
    stop = true;
    for (std::thread& flooder : flooders)
        flooder.join();
    for (const int client : silent) {
        EXPECT_GE(client, 0);
        if (client >= 0)
            close(client);
    }
    std::sort(took.begin(), took.end());
    std::printf("beside %d silent and %d flooding clients (%ld answers to the flood): the tool's "
                "runs took %.1f ms at the median, %.1f ms at the longest\n",
                SilentClients, FloodingClients, answersDuringRuns, Milliseconds(took[2]),
                Milliseconds(took.back()));
    RecordProperty("tool_run_median_ms", std::to_string(Milliseconds(took[2])));
    RecordProperty("tool_run_longest_ms", std::to_string(Milliseconds(took.back())));
    EXPECT_GT(answersDuringRuns, 0) << "the flood was not served";
    for (const Clock::duration one : took)
        EXPECT_LT(one, ToolAnswerBound) << Milliseconds(one) << " ms";
}

// A client that keeps one connection and asks every half second is answered each time, and the
// tool's runs in between are answered too.
TEST_F(ManyClients, AClientPollingOnOneConnectionHoldsUpNoToolRun) {
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::thread poller([&] {
        const int client = ConnectWithin(1s);
        if (client < 0)
            return;
        while (!stop) {
            ++asked;
            if (SendMessage(client, RequestBytes()) && ReceiveMessage(client, 2s) == PlayedRecord())
                ++answered;
            std::this_thread::sleep_for(500ms);
        }
        close(client);
    });
    std::this_thread::sleep_for(100ms);
    for (int run = 0; run < 5; ++run) {
        EXPECT_LT(ToolRunTook(), 1s);
        std::this_thread::sleep_for(300ms);
    }
    stop = true;
    poller.join();
    EXPECT_GT(asked, 2);
    EXPECT_EQ(answered, asked);
}

// The player holds at most MostClients at once; past that, the client silent longest gives way,
// so that a tool, which speaks at once, is still served.
TEST_F(ManyClients, PastItsBoundThePlayerLetsTheLongestSilentGoAndServesTheTool) {
    constexpr int Clients = MostClients + 200;
    rlimit descriptors{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    if (descriptors.rlim_max < static_cast<rlim_t>(Clients) + 100)
        GTEST_SKIP() << "the descriptor limit is too low for " << Clients << " clients";
    const rlim_t kept = descriptors.rlim_cur;
    descriptors.rlim_cur = std::max<rlim_t>(kept, static_cast<rlim_t>(Clients) + 100);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &descriptors), 0);

    std::vector<int> clients;
    const Clock::time_point deadline = Clock::now() + 5s;
    while (static_cast<int>(clients.size()) < Clients && Clock::now() < deadline) {
        const int client = ConnectWithin(200ms);
        if (client >= 0)
            clients.push_back(client);
    }
    const std::optional<ProcessUsage> usage = UsageWhileServingAProbe(player.pid);
    EXPECT_LT(ToolRunTook(), 1s);
    // Those let go first are the oldest: their ends show the close.
    int letGo = 0;
    for (const int client : clients) {
        pollfd waited{client, POLLIN, 0};
        letGo += poll(&waited, 1, 0) > 0;
        close(client);
    }
    descriptors.rlim_cur = kept;
    setrlimit(RLIMIT_NOFILE, &descriptors);

    EXPECT_EQ(static_cast<int>(clients.size()), Clients) << "the player did not take them in time";
    ASSERT_TRUE(usage) << "the probe was not answered";
    std::printf("%zu clients connected, %d let go; the player held %d descriptors\n",
                clients.size(), letGo, usage->descriptors);
    EXPECT_LE(usage->descriptors, MostClients + 16);
    EXPECT_GE(letGo, Clients - MostClients);
}

} // namespace
