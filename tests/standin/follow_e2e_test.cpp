// Followers of the built stand-in over the real socket: the record at once, again at each whole
// second of a playing song and never while it pauses, only the newest for one that does not read,
// hang-ups forgotten, the followers' bound, and tools served beside a full house of followers.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include "base/owned_fd.h"
#include "base/steady_time.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "standin/serving/followers.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/tool_run.h"

namespace {

using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

// Long enough that a follower's record comes within it on a busy machine: only a failure waits
// it out.
constexpr auto RecordBound = 5s;

const Arguments PlayingSong{"--title", "t", "--artist", "a", "--length", "59:00"};
const Arguments PausedSong{"--title", "t", "--artist", "a", "--length", "59:00", "--paused"};

std::string FollowRequest() {
    return std::string(FollowRequestBytes, FollowRequestSize);
}

// A follower: connected, its request sent.
OwnedFd Follow() {
    OwnedFd follower = ConnectWithin(RecordBound);
    if (follower && !SendMessage(follower.get(), FollowRequest()))
        follower.reset();
    return follower;
}

std::string PositionOf(const std::string& record) {
    return record.size() == PlayerRecordSize ? std::string(record.c_str() + PositionTextAt) : "";
}

// The seconds of an "M:SS" text.
int SecondsOf(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return -1;
    return std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
}

// Every record that reached the follower already, without waiting for more.
std::vector<std::string> WaitingRecords(int follower) {
    std::vector<std::string> records;
    while (const std::optional<std::string> record = ReceiveMessage(follower, 0ms))
        records.push_back(*record);
    return records;
}

bool HungUpOn(int client) {
    pollfd hangUp{client, POLLIN, 0};
    char byte = 0;
    return poll(&hangUp, 1, static_cast<int>(RecordBound / 1ms)) == 1 &&
           recv(client, &byte, 1, MSG_DONTWAIT) == 0;
}

class FollowE2e : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(TidyPipeFolder()); }
    void TearDown() override {
        if (standin.pid > 0) {
            const RunResult stopped = Stop(standin, SIGTERM, 5s);
            EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
        }
        EXPECT_TRUE(TidyPipeFolder());
    }
    Spawned standin;
};

TEST_F(FollowE2e, TheFirstRecordComesAtOnceAsATool) {
    ASSERT_TRUE(StartStandin(standin, PausedSong));
    const OwnedFd follower = Follow();
    ASSERT_TRUE(follower);
    const std::optional<std::string> first = ReceiveMessage(follower.get(), RecordBound);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, AskOnce(RecordBound));
    EXPECT_EQ(first->size(), PlayerRecordSize);
}

// Over a span, a playing song's follower has one record per whole second it plays, each one second
// on from the last, the rest of the record the same; a paused song's has none after the first.
TEST_F(FollowE2e, ARecordEachWholeSecondWhilePlayingAndNoneWhilePaused) {
    ASSERT_TRUE(StartStandin(standin, PlayingSong));
    const OwnedFd follower = Follow();
    ASSERT_TRUE(follower);
    const std::optional<std::string> first = ReceiveMessage(follower.get(), RecordBound);
    ASSERT_TRUE(first);
    const SteadyTime from = SteadyClock::now();
    std::vector<std::string> records{*first};
    while (records.size() < 4) {
        const std::optional<std::string> next = ReceiveMessage(follower.get(), RecordBound);
        ASSERT_TRUE(next) << "no record after " << records.size();
        records.push_back(*next);
    }
    const auto span = SteadyClock::now() - from;
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(SecondsOf(PositionOf(records[i])), SecondsOf(PositionOf(records[i - 1])) + 1);
        EXPECT_EQ(records[i].substr(0, PositionTextAt), first->substr(0, PositionTextAt));
    }
    // No more than the seconds the span held, whatever the machine's speed: never a record
    // between two whole seconds.
    EXPECT_LE(records.size() - 1,
              static_cast<std::size_t>(std::chrono::ceil<std::chrono::seconds>(span).count()));
    Stop(standin, SIGTERM, 5s);

    ASSERT_TRUE(TidyPipeFolder());
    ASSERT_TRUE(StartStandin(standin, PausedSong));
    const OwnedFd paused = Follow();
    ASSERT_TRUE(paused);
    ASSERT_TRUE(ReceiveMessage(paused.get(), RecordBound));
    EXPECT_EQ(ReceiveMessage(paused.get(), 2500ms), std::nullopt);
}

TEST_F(FollowE2e, OneThatDoesNotReadGetsOnlyTheNewestOnceItReads) {
    ASSERT_TRUE(StartStandin(standin, PlayingSong));
    const OwnedFd follower = Follow();
    ASSERT_TRUE(follower);
    const std::optional<std::string> first = ReceiveMessage(follower.get(), RecordBound);
    ASSERT_TRUE(first);
    // Not reading while five seconds' records are made.
    std::this_thread::sleep_for(5s);
    const std::optional<std::string> now = AskOnce(RecordBound);
    ASSERT_TRUE(now);
    std::vector<std::string> waiting = WaitingRecords(follower.get());
    // The one sent when it last had read all, then, once it reads, the newest alone.
    ASSERT_GE(waiting.size(), 1u);
    EXPECT_LE(waiting.size(), 2u);
    if (waiting.size() == 1)
        if (const std::optional<std::string> newest = ReceiveMessage(follower.get(), RecordBound))
            waiting.push_back(*newest);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_GE(SecondsOf(PositionOf(waiting.back())), SecondsOf(PositionOf(*now)));
    EXPECT_GE(SecondsOf(PositionOf(waiting.back())), SecondsOf(PositionOf(*first)) + 4);
}

// With every place held, a newer follower is hung up on; once they hang up, their places are free
// again; and tools are served beside them all the while.
TEST_F(FollowE2e, TheBoundHangUpsAndToolsBesideAFullHouse) {
    ASSERT_TRUE(StartStandin(standin, PausedSong));
    const std::optional<std::string> record = AskOnce(RecordBound);
    ASSERT_TRUE(record);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<OwnedFd> followers;
        for (int i = 0; i < MostFollowers; ++i) {
            followers.push_back(Follow());
            ASSERT_TRUE(followers.back());
            ASSERT_EQ(ReceiveMessage(followers.back().get(), RecordBound), record) << i;
        }
        const OwnedFd refused = Follow();
        ASSERT_TRUE(refused);
        EXPECT_TRUE(HungUpOn(refused.get()));
        for (int tool = 0; tool < 20; ++tool) {
            const RunResult run = RunTool();
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.out, "-[ playing \"a: t\" (0:00/59:00)\r\n");
        }
        // They hang up as they end, and the next round finds every place free.
    }
}

// Under a low descriptor limit the followers' bound keeps room for the tools: with 40 descriptors,
// 8 followers are held and the rest hung up on, and every tool is served beside them.
TEST_F(FollowE2e, ALowDescriptorLimitLeavesRoomForTools) {
    ASSERT_TRUE(StartStandin(standin, PausedSong));
    const std::optional<std::string> record = AskOnce(RecordBound);
    ASSERT_TRUE(record);
    rlimit limit{};
    ASSERT_EQ(prlimit(standin.pid, RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = 40;
    ASSERT_EQ(prlimit(standin.pid, RLIMIT_NOFILE, &limit, nullptr), 0);
    const std::size_t bound = MostFollowersWithin(40);
    ASSERT_EQ(bound, 40u - DescriptorsKeptFromFollowers);
    std::vector<OwnedFd> followers;
    std::size_t held = 0;
    for (int i = 0; i < 60; ++i) {
        followers.push_back(Follow());
        ASSERT_TRUE(followers.back()) << i;
        if (held < bound) {
            ASSERT_EQ(ReceiveMessage(followers.back().get(), RecordBound), record) << i;
            ++held;
        } else {
            EXPECT_TRUE(HungUpOn(followers.back().get())) << i;
            followers.pop_back();
        }
    }
    for (int tool = 0; tool < 20; ++tool) {
        const RunResult run = RunTool();
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "-[ playing \"a: t\" (0:00/59:00)\r\n");
    }
    const RunResult stopped = Stop(standin, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.err, "wavo-standin: more than 8 followers at once: a newer one is refused\n");
}

// The bound for each limit: MostFollowers where descriptors are many, fewer below, none where
// the limit leaves no more than the room kept.
TEST(FollowersBound, FollowsTheDescriptorLimitWithRoomKept) {
    const std::size_t kept = DescriptorsKeptFromFollowers;
    const struct {
        std::optional<std::size_t> limit;
        std::size_t bound;
    } cases[] = {
        {std::nullopt, MostFollowers},
        {1u << 20, MostFollowers},
        {1024, MostFollowers},
        {kept + MostFollowers, MostFollowers},
        {kept + MostFollowers - 1, MostFollowers - 1},
        {40, 40 - kept},
        {kept + 1, 1},
        {kept, 0},
        {3, 0},
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MostFollowersWithin(c.limit), c.bound) << (c.limit ? *c.limit : 0);
}

} // namespace
