// The follower against a player the test scripts: each record as the tool would show it, a
// record that changes nothing shows nothing, a player that sends nothing is shown idle as the
// tool shows it, and one that hangs up on it is asked again.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include "follow_run.h"
#include "player_wire.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/programs.h"
#include "support/status_record.h"
#include "support/tool_run.h"
#include "support/wait_until.h"
#include "test_player.h"

namespace {

// The line the tool prints when its player answers with `record`.
std::string ToolLineFor(const std::string& record) {
    TestPlayer player({PlayerAnswer::Reply, record});
    const std::string line = ToolLine();
    player.Finish();
    return line;
}

// The scripted player, at the player's path, and the follower's lines.
class FollowRecords : public testing::Test {
  protected:
    void SetUp() override { ClearPlayerPipe(); }
    void TearDown() override { EXPECT_TRUE(TidyPipeFolder()); }

    void Listen() {
        listener = ListenAsPlayer();
        ASSERT_TRUE(listener);
    }
    OwnedFd AcceptFollower() { return ::AcceptFollower(listener.get()); }

    OwnedFd listener;
    std::string out;
};

const std::string SongRecord = RecordOf({"C:\\music\\a.mp3", "Title", "Artist", "4:56", "1:23"});
const std::string NextSecond = RecordOf({"C:\\music\\a.mp3", "Title", "Artist", "4:56", "1:24"});
// The file path alone, in a message shorter than a record: the rest reads as zero.
const std::string ShortRecord = "D:\\songs\\b.flac";
// Longer than a record: what runs past it is dropped.
const std::string LongRecord = RecordOf({"C:\\c.mp3", "", "", "0:00", "0:07"}) + "0:59 past";

TEST_F(FollowRecords, EachChangeAsTheToolShowsItAndNoLineTwice) {
    // Each message in turn, and the tool's line for it; the same line twice running is one line.
    const std::vector<std::string> sent = {SongRecord, SongRecord,    NextSecond,   ShortRecord,
                                           LongRecord, std::string(), RecordOf({}), SongRecord};
    std::string expected;
    std::string last;
    for (const std::string& record : sent) {
        const std::string line = FollowLine(record.empty() ? IdleLine : ToolLineFor(record));
        if (line != last)
            expected += line;
        last = line;
    }
    Listen();
    Spawned follower = StartFollow();
    OwnedFd connection = AcceptFollower();
    ASSERT_TRUE(connection);
    for (const std::string& record : sent)
        ASSERT_TRUE(SendMessage(connection.get(), record));
    ASSERT_TRUE(AwaitLines(follower, out, LineCount(expected))) << out;
    // The player hangs up: the idle line at once.
    connection.reset();
    expected += FollowIdleLine();
    ASSERT_TRUE(AwaitLines(follower, out, LineCount(expected))) << out;
    EXPECT_EQ(out, expected);
    listener.reset();
    const RunResult run = Stop(follower, SIGTERM, 5s);
    EXPECT_EQ(out + run.out, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(FollowRecords, APlayerThatSendsNothingIsShownIdleAsTheToolShowsIt) {
    const std::string song = FollowLine(ToolLineFor(SongRecord));
    Listen();
    Spawned follower = StartFollow();
    OwnedFd connection = AcceptFollower();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    EXPECT_EQ(out, FollowIdleLine());
    ASSERT_TRUE(SendMessage(connection.get(), SongRecord));
    ASSERT_TRUE(AwaitLines(follower, out, 2)) << out;
    EXPECT_EQ(out, FollowIdleLine() + song);
}

TEST_F(FollowRecords, APlayerThatHangsUpBeforeARecordIsAskedAgain) {
    const std::string song = FollowLine(ToolLineFor(SongRecord));
    Listen();
    Spawned follower = StartFollow();
    AcceptFollower().reset(); // full: hung up on
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    EXPECT_EQ(out, FollowIdleLine());
    OwnedFd connection = AcceptFollower();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(SendMessage(connection.get(), SongRecord));
    ASSERT_TRUE(AwaitLines(follower, out, 2)) << out;
    EXPECT_EQ(out, FollowIdleLine() + song);
}

// A player that turns the follower away, before a record or just after one, is asked again after
// pauses that double: over 2 s, about ten connections (10 ms, 20 ms, 40 ms... apart), never
// hundreds.
TEST_F(FollowRecords, APlayerThatTurnsItAwayIsAskedAgainAfterPausesThatDouble) {
    for (const bool withRecord : {false, true}) {
        SCOPED_TRACE(withRecord ? "just after a record" : "before a record");
        Listen();
        Spawned follower = StartFollow();
        int connections = 0;
        const auto end = SteadyClock::now() + 2s;
        for (auto left = 2000ms; left > 0ms;
             left = std::chrono::ceil<std::chrono::milliseconds>(end - SteadyClock::now())) {
            pollfd waited{listener.get(), POLLIN, 0};
            if (poll(&waited, 1, static_cast<int>(left.count())) != 1)
                break;
            OwnedFd connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            ASSERT_TRUE(connection);
            ++connections;
            // Its request read first: one left unread makes the hang-up a reset, not a record.
            if (withRecord && ReceiveMessage(connection.get(), LineBound))
                SendMessage(connection.get(), SongRecord);
        }
        EXPECT_GE(connections, 2);
        EXPECT_LE(connections, 15);
        Stop(follower, SIGTERM, 5s);
        listener.reset();
        ClearPlayerPipe();
    }
}

// A socket file that no player listens on (one that died) is tried again for a moment after it
// is found, as a socket made anew is bound before it listens; then the follower waits for the
// folder to change, and nothing wakes it: none of its wake-ups over 6 s.
TEST_F(FollowRecords, ADeadPlayersSocketIsWaitedOnNotPolled) {
    {
        OwnedFd dead = ListenAsPlayer(); // bound and listening; its file stays once closed
        ASSERT_TRUE(dead);
    }
    Spawned follower = StartFollow();
    ASSERT_TRUE(AwaitLines(follower, out, 1)) << out;
    EXPECT_EQ(out, FollowIdleLine());
    EXPECT_TRUE(WaitUntil([&] { return WaitsWithoutATimeout(follower.pid); }, 10s, 20ms))
        << "it still tries the dead socket";
    const long before = VoluntarySwitches(follower.pid);
    std::this_thread::sleep_for(6s); // the span the wake-ups are counted over
    EXPECT_EQ(VoluntarySwitches(follower.pid), before);
    EXPECT_TRUE(WaitsWithoutATimeout(follower.pid));
    Stop(follower, SIGTERM, 5s);
}

} // namespace
