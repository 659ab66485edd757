// Clients of every kind at once beside the built tool: silent ones, flooding ones, one that asks
// on one connection every half second, and more than the player holds. The player serves all of
// them together, so none of them holds up the tool's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "served_player.h"
#include "standin/limits.h"

namespace {

constexpr int SilentClients = 64;
constexpr int FloodingClients = 64;
// Tool runs with the flood and as many without it, interleaved, for the medians.
constexpr int ToolRunsEach = 9;
// Beside the flood the tool shares the processors with the flood's threads and the player serving
// them (twice as slow at most, seen beside a busy loop on every processor); a tool answered only
// after every flooding client takes several times as long, one held up by the silent clients
// hundreds of times.
constexpr double MostSlowdown = 5.0;

double Milliseconds(SteadyClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

SteadyClock::duration Median(std::vector<SteadyClock::duration> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Clients that ask and send garbage, each on one connection as fast as the player answers,
// reading every answer and connecting anew whenever the player lets them go; paused, they hold no
// connection and wait.
class Flood {
  public:
    Flood() {
        for (int i = 0; i < FloodingClients; ++i)
            clients.emplace_back([this] { FloodUntilStopped(); });
    }
    ~Flood() {
        stop = true;
        Resume();
        for (std::thread& client : clients)
            client.join();
    }
    // Floods again, and returns once the player has answered the flood since.
    void Resume() {
        const long before = answers;
        flooding = true;
        flooding.notify_all();
        while (!stop && answers == before)
            answers.wait(before);
    }
    // Returns once every client has let its connection go.
    void Pause() {
        flooding = false;
        for (int now = waiting; now != FloodingClients; now = waiting)
            waiting.wait(now);
    }
    long Answers() const { return answers; }

  private:
    void FloodUntilStopped() {
        const std::string request = RequestBytes();
        OwnedFd client;
        while (!stop) {
            if (!flooding) {
                client.reset();
                ++waiting;
                waiting.notify_all();
                flooding.wait(false);
                --waiting;
                continue;
            }
            if (!client && !(client = ConnectWithin(100ms)))
                continue;
            bool gone = false;
            for (int i = 0; i < 4 && !gone; ++i)
                gone = send(client.get(), i == 0 ? request.data() : "garbage",
                            i == 0 ? request.size() : 7, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                       errno != EAGAIN;
            pollfd waited{client.get(), POLLIN, 0};
            if (!gone && poll(&waited, 1, 20) > 0) {
                gone = ReadAnswers(client.get());
                gone = gone || (waited.revents & (POLLHUP | POLLERR)) != 0;
            }
            if (gone)
                client.reset();
        }
    }
    // Reads every answer waiting; true when the player let the client go.
    bool ReadAnswers(int client) {
        char answer[1024];
        for (ssize_t got; (got = recv(client, answer, sizeof answer, MSG_DONTWAIT)) != 0;) {
            if (got < 0)
                return errno != EAGAIN;
            ++answers;
            answers.notify_all();
        }
        return true;
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{false};
    std::atomic<long> answers{0};
    std::atomic<int> waiting{0};
    std::vector<std::thread> clients;
};

class ManyClients : public ServedPlayerTest {
  protected:
    // The tool's run, expected to print the song; gives how long it took.
    SteadyClock::duration ToolRunTook() {
        const SteadyTime started = SteadyClock::now();
        const RunResult tool = RunTool();
        const SteadyClock::duration took = SteadyClock::now() - started;
        ExpectPrinted(tool, PlayedLine());
        return took;
    }
};

// The tool's runs beside the flood and silent clients against its runs without them, interleaved
// in one test: the player serves the tool among them, so the flood slows the tool no more than
// sharing the processors does.
TEST_F(ManyClients, TheToolIsAnsweredAtOnceBesideSilentAndFloodingClients) {
    Flood flood;
    std::vector<SteadyClock::duration> alone;
    std::vector<SteadyClock::duration> beside;
    long answersDuringRuns = 0;
    for (int run = 0; run < ToolRunsEach; ++run) {
        alone.push_back(ToolRunTook());
        flood.Resume();
        // The silent ones come last, so that every one of them is still held when the tool asks.
        std::vector<OwnedFd> silent;
        for (int i = 0; i < SilentClients; ++i)
            silent.push_back(ConnectWithin(1s));
        const long answersBefore = flood.Answers();
        beside.push_back(ToolRunTook());
        answersDuringRuns += flood.Answers() - answersBefore;
        flood.Pause();
        for (const OwnedFd& client : silent)
            EXPECT_GE(client.get(), 0);
    }
    const double aloneMs = Milliseconds(Median(alone));
    const double besideMs = Milliseconds(Median(beside));
    std::printf("beside %d silent and %d flooding clients (%ld answers to the flood during the "
                "tool's runs): the tool's runs took %.1f ms at the median, %.1f ms without them\n",
                SilentClients, FloodingClients, answersDuringRuns, besideMs, aloneMs);
    RecordProperty("tool_run_median_ms", std::to_string(besideMs));
    RecordProperty("tool_run_alone_median_ms", std::to_string(aloneMs));
    EXPECT_GT(answersDuringRuns, 0) << "the flood was not served";
    EXPECT_LT(besideMs, MostSlowdown * aloneMs)
        << besideMs << " ms beside the clients, " << aloneMs << " ms without them";
}

// A client that keeps one connection and asks every half second is answered each time, and the
// tool's runs in between are answered too.
TEST_F(ManyClients, AClientPollingOnOneConnectionHoldsUpNoToolRun) {
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::thread poller([&] {
        const OwnedFd client = ConnectWithin(1s);
        if (!client)
            return;
        while (!stop) {
            ++asked;
            if (SendMessage(client.get(), RequestBytes()) &&
                ReceiveMessage(client.get(), 2s) == PlayedRecord())
                ++answered;
            std::this_thread::sleep_for(500ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    std::vector<double> slowdowns;
    for (int run = 0; run < 5; ++run) {
        slowdowns.push_back(SlowdownAgainstAProgramStart(1, [this] { ToolRunTook(); }));
        std::this_thread::sleep_for(300ms);
    }
    stop = true;
    poller.join();
    EXPECT_GT(asked, 2);
    EXPECT_EQ(answered, asked);
    std::sort(slowdowns.begin(), slowdowns.end());
    EXPECT_LT(slowdowns[slowdowns.size() / 2], AtOnceSlowdown) << "the poller held up the tool";
}

// Raises this process's descriptor limit for `clients` connections and puts it back at the end;
// `raised` is false where the hard limit is too low.
struct RaisedDescriptorLimit {
    explicit RaisedDescriptorLimit(int clients) {
        const rlim_t wanted = static_cast<rlim_t>(clients) + 100;
        if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_max < wanted)
            return;
        kept = descriptors.rlim_cur;
        descriptors.rlim_cur = std::max(kept, wanted);
        raised = setrlimit(RLIMIT_NOFILE, &descriptors) == 0;
    }
    ~RaisedDescriptorLimit() {
        if (!raised)
            return;
        descriptors.rlim_cur = kept;
        setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    rlimit descriptors{};
    rlim_t kept = 0;
    bool raised = false;
};

// Connects `count` clients, each waiting a little for room in the player's queue, within 5 s.
std::vector<OwnedFd> ConnectClients(int count) {
    std::vector<OwnedFd> clients;
    const SteadyTime deadline = SteadyClock::now() + 5s;
    while (static_cast<int>(clients.size()) < count && SteadyClock::now() < deadline) {
        OwnedFd client = ConnectWithin(200ms);
        if (client)
            clients.push_back(std::move(client));
    }
    return clients;
}

// The player's end of the client has closed: its end shows at once.
bool LetGo(const OwnedFd& client) {
    pollfd waited{client.get(), POLLIN, 0};
    return poll(&waited, 1, 0) > 0;
}

// The player holds at most MostClients at once; past that, the client silent longest gives way,
// so that a tool, which speaks at once, is still served.
TEST_F(ManyClients, PastItsBoundThePlayerLetsTheLongestSilentGoAndServesTheTool) {
    constexpr int Clients = MostClients + 200;
    const RaisedDescriptorLimit limit(Clients);
    if (!limit.raised)
        GTEST_SKIP() << "the descriptor limit is too low for " << Clients << " clients";

    std::vector<OwnedFd> clients = ConnectClients(Clients);
    const std::optional<ProcessUsage> usage = UsageWhileServingAProbe(player.pid);
    const double slowdown = SlowdownAgainstAProgramStart(3, [this] { ToolRunTook(); });
    // Those let go first are the oldest: their ends show the close.
    int letGo = 0;
    for (const OwnedFd& client : clients)
        letGo += LetGo(client);
    const std::size_t connected = clients.size();
    clients.clear();

    EXPECT_EQ(static_cast<int>(connected), Clients) << "the player did not take them in time";
    ASSERT_TRUE(usage) << "the probe was not answered";
    std::printf("%zu clients connected, %d let go; the player held %d descriptors\n", connected,
                letGo, usage->descriptors);
    EXPECT_LE(usage->descriptors, MostClients + 16);
    EXPECT_GE(letGo, Clients - MostClients);
    EXPECT_LT(slowdown, AtOnceSlowdown) << "the tool waited beside " << Clients << " clients";
}

// Which ones give way: those let go are the first to have connected, in their order (the silence
// bound lets go the oldest too), never a newer one while an older one is held.
TEST_F(ManyClients, PastItsBoundThoseLetGoAreTheOldest) {
    constexpr int Past = 50;
    constexpr int Clients = MostClients + Past;
    const RaisedDescriptorLimit limit(Clients);
    if (!limit.raised)
        GTEST_SKIP() << "the descriptor limit is too low for " << Clients << " clients";

    std::vector<OwnedFd> clients = ConnectClients(Clients);
    ASSERT_EQ(static_cast<int>(clients.size()), Clients) << "the player did not take them in time";
    // The newest is answered: the player has taken every one before it.
    ASSERT_TRUE(SendMessage(clients.back().get(), RequestBytes()));
    EXPECT_EQ(ReceiveMessage(clients.back().get(), 5s), PlayedRecord());
    std::vector<char> letGo;
    for (const OwnedFd& client : clients)
        letGo.push_back(LetGo(client));
    clients.clear();

    const auto held = std::find(letGo.begin(), letGo.end(), 0);
    const auto newerLetGo = std::find(held, letGo.end(), 1);
    EXPECT_EQ(newerLetGo, letGo.end())
        << "client " << newerLetGo - letGo.begin() << " was let go while client "
        << held - letGo.begin() << ", older, was held";
    EXPECT_GE(held - letGo.begin(), Past);
}

// A client that never speaks is let go once its silence bound has passed, and not before.
TEST_F(ManyClients, ASilentClientIsLetGoAtItsBound) {
    OwnedFd silent = ConnectWithin(1s);
    ASSERT_GE(silent.get(), 0);
    const SteadyTime connected = SteadyClock::now();
    pollfd waited{silent.get(), POLLIN, 0};
    const bool closed = poll(&waited, 1, 5000) == 1;
    const SteadyClock::duration held = SteadyClock::now() - connected;
    char byte;
    const ssize_t got = closed ? recv(silent.get(), &byte, 1, MSG_DONTWAIT) : -1;
    silent.reset();
    ASSERT_TRUE(closed) << "a silent client was held past its bound";
    EXPECT_EQ(got, 0) << "the player sent it something";
    EXPECT_GE(held, ClientSilenceBound - 50ms);
}

// The stand-in serving the played song, allowed `descriptors` open at once (RLIMIT_NOFILE).
Spawned PlayerWithDescriptors(rlim_t descriptors) {
    std::vector<std::string> argv{Standin()};
    for (const std::string& argument : PlayedSong())
        argv.push_back(argument);
    return Spawn(argv, [descriptors] {
        const rlimit few{descriptors, descriptors};
        setrlimit(RLIMIT_NOFILE, &few);
    });
}

// With its descriptors used up by silent clients (more of them than it may open), the player lets
// the silent longest go to take a tool in, at once: most silent ones are still held when the tool
// is answered, where waiting for their silence bound would have let all those held go first.
TEST(ManyClientsBeyondDescriptors, ASilentOneIsLetGoForTheToolAtOnce) {
    constexpr rlim_t PlayerDescriptors = 32; // some 25 clients beside its own
    constexpr int Silent = 30;
    ClearPlayerPipe();
    Spawned player = PlayerWithDescriptors(PlayerDescriptors);
    ASSERT_TRUE(WaitForSocket(E2ePipePath(), StandinStartBound, &player));
    std::vector<OwnedFd> silent = ConnectClients(Silent);
    const std::size_t connected = silent.size();
    const RunResult tool = RunTool();
    int letGo = 0;
    for (const OwnedFd& client : silent)
        letGo += LetGo(client);
    silent.clear();

    EXPECT_EQ(static_cast<int>(connected), Silent);
    ExpectPrinted(tool, PlayedLine());
    EXPECT_LT(letGo, Silent / 2) << "the tool was answered only once the silent ones had gone";
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.err, "");
    ClearPlayerPipe();
}

// With its descriptors used up by clients that ask and never read, more of them than its queue
// holds, the player takes the next ones as soon as those it holds are answered, which frees their
// descriptors: a tool that comes while the queue is full finds room at once. Each tool run comes
// right after a client found the queue full.
TEST(ManyClientsBeyondDescriptors, ClientsThatNeverReadLeaveRoomForTheTool) {
    constexpr rlim_t PlayerDescriptors = 40; // some 30 clients beside its own
    constexpr int NeverReading = 1500;       // past the queue and all the player may hold
    constexpr int ToolRuns = 15;
    const RaisedDescriptorLimit limit(NeverReading);
    if (!limit.raised)
        GTEST_SKIP() << "the descriptor limit is too low for " << NeverReading << " clients";
    ClearPlayerPipe();
    Spawned player = PlayerWithDescriptors(PlayerDescriptors);
    ASSERT_TRUE(WaitForSocket(E2ePipePath(), StandinStartBound, &player));

    std::vector<RunResult> runs;
    int runsOnAFullQueue = 0;
    std::vector<OwnedFd> neverReading;
    for (int i = 0; i < NeverReading; ++i) {
        OwnedFd client = ConnectWithin(0ms);
        if (!client && errno == EAGAIN) {
            if (static_cast<int>(runs.size()) < ToolRuns) {
                runs.push_back(RunTool());
                ++runsOnAFullQueue;
            }
            client = ConnectWithin(10s); // waits for room, as only a failure takes long
        }
        if (!client || !SendMessage(client.get(), RequestBytes()))
            break;
        neverReading.push_back(std::move(client));
    }
    const std::size_t connected = neverReading.size();
    while (static_cast<int>(runs.size()) < ToolRuns)
        runs.push_back(RunTool());
    neverReading.clear();

    EXPECT_EQ(static_cast<int>(connected), NeverReading);
    int shown = 0;
    std::string printedInstead;
    for (const RunResult& run : runs) {
        shown += run.out == PlayedLine();
        if (run.out != PlayedLine())
            printedInstead = run.out + run.err;
    }
    std::printf("%d of %d tool runs showed the song, %d of them right after a client found the "
                "queue full\n",
                shown, ToolRuns, runsOnAFullQueue);
    EXPECT_EQ(shown, ToolRuns) << "a tool run printed " << printedInstead;
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.err, "");
    ClearPlayerPipe();
}

} // namespace
