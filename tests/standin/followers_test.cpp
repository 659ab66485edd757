// The followers' rules in the test's own process: followers on socket pairs, a source whose record
// and next change the test sets, its news told through a pipe, and the times given by the test;
// and the exact instant at which the shown second of a running position turns.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/owned_fd.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "standin/record/running_position.h"
#include "standin/serving/clients.h"
#include "standin/serving/followers.h"
#include "standin/sources/source_registration.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// ---- the next whole second

struct SecondCase {
    const char* name;
    HeardPosition heard;
    microseconds nowAfterHeard;
    std::optional<microseconds> expectedAfterHeard; // nothing: no change by the clock
};

std::int64_t ShownSecond(const HeardPosition& heard, SteadyTime at) {
    return RunningPosition(heard, at).count() / 1000000;
}

TEST(NextWholeSecond, IsTheInstantTheShownSecondTurns) {
    const SteadyTime heardAt = SteadyTime{} + 1000s;
    const std::vector<SecondCase> cases{
        {"from a whole second", {0s, heardAt, true, 1.0, 300s}, 0us, 1s},
        {"from within one", {microseconds(2400000), heardAt, true, 1.0, 300s}, 0us, 600ms},
        {"later on", {microseconds(2400000), heardAt, true, 1.0, 300s}, 1700ms, 2600ms},
        {"no length known", {5s, heardAt, true, 1.0, 0s}, 0us, 1s},
        {"at twice the speed", {microseconds(2400000), heardAt, true, 2.0, 300s}, 0us, 300ms},
        {"at a third of it", {0s, heardAt, true, 1.0 / 3, 300s}, 0us, microseconds(3000000)},
        {"paused", {5s, heardAt, false, 1.0, 300s}, 0us, std::nullopt},
        {"rate zero", {5s, heardAt, true, 0.0, 300s}, 0us, std::nullopt},
        {"to its length", {microseconds(299500000), heardAt, true, 1.0, 300s}, 0us, 500ms},
        {"short of a second more",
         {microseconds(299500000), heardAt, true, 1.0, microseconds(299900000)},
         0us,
         std::nullopt},
        {"at its length", {300s, heardAt, true, 1.0, 300s}, 5s, std::nullopt},
    };
    for (const SecondCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SteadyTime now = heardAt + c.nowAfterHeard;
        const std::optional<SteadyTime> next = NextWholeSecond(c.heard, now);
        ASSERT_EQ(next.has_value(), c.expectedAfterHeard.has_value());
        if (!next)
            continue;
        // Exact to the microsecond the running position counts in, where the rate lets it be.
        EXPECT_NEAR(std::chrono::duration<double>(*next - heardAt).count(),
                    std::chrono::duration<double>(*c.expectedAfterHeard).count(), 2e-6);
        EXPECT_GT(*next, now);
        EXPECT_EQ(ShownSecond(c.heard, *next), ShownSecond(c.heard, now) + 1);
        EXPECT_EQ(ShownSecond(c.heard, *next - 1us), ShownSecond(c.heard, now));
    }
}

// Any rate a player tells, through both rules: a rate below the least that moves holds the
// position and waits for no second; one that moves runs at its rate, its next second exact; one
// past the fastest runs at the fastest. Each answer comes at once (a rate that once had the next
// second counted up from an overflowed estimate hung the stand-in).
TEST(NextWholeSecond, AnyRateGivesABoundedExactAnswer) {
    const SteadyTime heardAt = SteadyTime{} + 1000s;
    const struct {
        const char* name;
        double rate;
        std::int64_t positionAfter7300ms; // microseconds, from 10 s heard, no length
        std::optional<microseconds> nextAfterHeard;
    } cases[] = {
        {"the smallest double", 5e-324, 10000000, std::nullopt},
        {"1e-300", 1e-300, 10000000, std::nullopt},
        {"1e-14", 1e-14, 10000000, std::nullopt},
        {"1e-11", 1e-11, 10000000, std::nullopt},
        {"1e-6", 1e-6, 10000000, std::nullopt},
        {"just below the least", LeastMovingRate * 0.999, 10000000, std::nullopt},
        {"the least that moves", LeastMovingRate, 10007300, 1000s},
        {"one", 1.0, 17300000, 8s},
        {"the largest taken", MostMovingRate, 7310000000, 7301ms},
        {"past the largest", 1e300, 7310000000, 7301ms},
        {"infinite", std::numeric_limits<double>::infinity(), 7310000000, 7301ms},
        {"negative", -1.0, 10000000, std::nullopt},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 10000000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeardPosition heard{10s, heardAt, true, c.rate, 0s};
        const SteadyTime now = heardAt + 7300ms;
        EXPECT_EQ(RunningPosition(heard, now).count(), c.positionAfter7300ms);
        const std::optional<SteadyTime> next = NextWholeSecond(heard, now);
        ASSERT_EQ(next.has_value(), c.nextAfterHeard.has_value());
        if (!next) {
            EXPECT_EQ(RunningPosition(heard, SteadyTime::max()).count(), c.positionAfter7300ms)
                << "the position stands for good";
            continue;
        }
        EXPECT_EQ(*next - heardAt, *c.nextAfterHeard);
        EXPECT_EQ(ShownSecond(heard, *next), ShownSecond(heard, now) + 1);
        EXPECT_EQ(ShownSecond(heard, *next - 1us), ShownSecond(heard, now));
    }
}

// Times at the ends of the clock's range, with a length and without: the position stays within
// its bounds and the next second, when there is one, lies after now and within the clock.
TEST(NextWholeSecond, TimesAtTheClocksEndsDoNotOverflow) {
    const SteadyTime earliest = SteadyTime::min();
    const SteadyTime latest = SteadyTime::max();
    const struct {
        const char* name;
        HeardPosition heard;
        SteadyTime now;
        std::int64_t seconds;
        bool next;
    } cases[] = {
        {"heard at the start, asked at the end",
         {5s, earliest, true, 1.0, 0s},
         latest,
         9007199254,
         false},
        {"the same with a length", {5s, earliest, true, 1.0, 300s}, latest, 300, false},
        {"heard at the end", {5s, latest, true, 1.0, 0s}, latest, 5, false},
        {"heard just before the end", {5s, latest - 1500ms, true, 1.0, 0s}, latest - 1s, 5, true},
        {"asked long before it was heard", {5s, latest, true, 1.0, 0s}, earliest, 5, false},
        {"a position below zero",
         {microseconds(INT64_MIN), SteadyTime{}, true, 1.0, 0s},
         SteadyTime{} + 1s,
         1,
         true},
        {"a position and length at their most",
         {microseconds(INT64_MAX), SteadyTime{}, true, MostMovingRate, microseconds(INT64_MAX)},
         SteadyTime{} + 1s,
         9007199254,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownSecond(c.heard, c.now), c.seconds);
        const std::optional<SteadyTime> next = NextWholeSecond(c.heard, c.now);
        ASSERT_EQ(next.has_value(), c.next);
        if (next) {
            EXPECT_GT(*next, c.now);
            EXPECT_EQ(ShownSecond(c.heard, *next), c.seconds + 1);
        }
    }
}

// ---- the followers

// A source whose record, next change and news the test sets; it counts its replies.
struct ToldSource {
    std::string record = std::string(PlayerRecordSize, 'a');
    std::string song = std::string(LeastSongMessageBytes, 's');
    std::optional<SteadyTime> nextChange;
    int replies = 0;
    int songs = 0;
    int newsWriter = -1;
    OwnedFd newsReader;
    Source source;
};

class FollowersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int news[2];
        ASSERT_EQ(pipe2(news, O_CLOEXEC | O_NONBLOCK), 0);
        told.newsReader.reset(news[0]);
        told.newsWriter = news[1];
        told.source.replyNow = [this](SteadyTime, Asker) {
            ++told.replies;
            return std::string_view(told.record);
        };
        told.source.songNow = [this](SteadyTime) {
            ++told.songs;
            return std::string_view(told.song);
        };
        told.source.nextChange = [this](SteadyTime) { return told.nextChange; };
        told.source.part.watch = [this] { return SourceWatch{told.newsReader.get(), POLLIN}; };
        told.source.part.onReady = [this](short, SteadyTime) {
            char drained[64];
            while (read(told.newsReader.get(), drained, sizeof drained) > 0) {
            }
        };
        RegisterSource(loop, registered, told.source.part, [this] { NoteSourceNews(followers); });
        RegisterFollowers(loop, followers, told.source);
        notPast.onDue = [](SteadyTime) {};
        Register(loop, notPast);
    }
    void TearDown() override {
        close(told.newsWriter);
        for (int peer : peers)
            close(peer);
    }

    // A new follower, taken at `now`; gives the test's end.
    int Follow(SteadyTime now, Following kind = Following::Record) {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        TakeFollower(followers, OwnedFd(pair[0]), kind, told.source, now);
        peers.push_back(pair[1]);
        return pair[1];
    }
    void TellNews() { ASSERT_EQ(write(told.newsWriter, "n", 1), 1); }
    // Turns the loop as the stand-in does, not waiting past `now`'s turn (the wakes due by then).
    void Turn() {
        notPast.due = SteadyClock::now();
        LookAtSource(registered);
        ASSERT_TRUE(TurnLoop(loop));
    }

    // What reached a follower's end so far, every message of it.
    static std::vector<std::string> Received(int peer) {
        std::vector<std::string> messages;
        static char buffer[MostSongMessageBytes + 1];
        for (;;) {
            const ssize_t size = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
            if (size <= 0)
                return messages;
            messages.emplace_back(buffer, static_cast<std::size_t>(size));
        }
    }

    ToldSource told;
    HeldFollowers followers;
    EventLoop loop;
    SourceRegistration registered;
    LoopTimer notPast; // the turn waits for nothing past its time

    std::vector<int> peers;
};

TEST_F(FollowersTest, ATakenFollowerHasTheRecordAtOnce) {
    const int peer = Follow(SteadyClock::now());
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.record});
    EXPECT_EQ(told.replies, 1);
}

TEST_F(FollowersTest, IsSentTheRecordOnlyWhenItsBytesChange) {
    const int peer = Follow(SteadyClock::now());
    Received(peer);
    // News that leaves the record as it was sends nothing.
    TellNews();
    Turn();
    EXPECT_EQ(told.replies, 2) << "the news has the record looked at";
    EXPECT_TRUE(Received(peer).empty());
    // News that changes it sends it once.
    told.record[FirstTagAt] = 'b';
    TellNews();
    Turn();
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.record});
    // Without news and with no change due, nothing wakes the followers.
    EXPECT_EQ(NextFollowersWake(followers), std::nullopt);
}

TEST_F(FollowersTest, IsSentTheRecordAtTheClocksNextChange) {
    const SteadyTime now = SteadyClock::now();
    told.nextChange = now + 1s;
    const int peer = Follow(now);
    Received(peer);
    EXPECT_EQ(NextFollowersWake(followers), now + 1s);
    // The change is due: the record of that instant goes out, and the next change is asked anew.
    told.record[PositionTextAt] = '1';
    told.nextChange = now + 2s;
    WakeFollowers(followers, told.source, now + 1s);
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.record});
    EXPECT_EQ(NextFollowersWake(followers), now + 2s);
    // Paused: no change by the clock, no wake.
    told.nextChange.reset();
    WakeFollowers(followers, told.source, now + 2s);
    EXPECT_EQ(NextFollowersWake(followers), std::nullopt);
}

// A source's own wake (a time-out, a retry, a late answer's time) may change the record as its
// descriptors' news does: the followers have the new record after that turn.
TEST_F(FollowersTest, TheSourcesOwnWakeIsNewsToo) {
    std::optional<SteadyTime> wake;
    told.source.part.nextWake = [&wake] { return wake; };
    told.source.part.onWake = [this, &wake](SteadyTime) {
        told.record[FirstTagAt] = 'w';
        wake.reset();
    };
    const int peer = Follow(SteadyClock::now());
    Received(peer);
    wake = AtOnce;
    Turn();
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.record});
    EXPECT_EQ(told.record[FirstTagAt], 'w');
}

TEST_F(FollowersTest, NothingWakesWhileNoneIsHeld) {
    told.nextChange = SteadyClock::now() + 1s;
    TellNews();
    Turn();
    EXPECT_EQ(NextFollowersWake(followers), std::nullopt);
    EXPECT_EQ(told.replies, 0);
}

TEST_F(FollowersTest, OneThatDoesNotReadGetsOnlyTheNewestOnceItReads) {
    const int peer = Follow(SteadyClock::now());
    for (char tag = 'b'; tag <= 'z'; ++tag) {
        told.record[FirstTagAt] = tag;
        TellNews();
        Turn();
    }
    // The first record waited unread the whole time; behind it, only the newest waits here.
    EXPECT_EQ(Received(peer), std::vector<std::string>{std::string(PlayerRecordSize, 'a')});
    EXPECT_TRUE(followers.held.front().waitsForRoom);
    Turn(); // the room the read made
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.record});
    EXPECT_FALSE(followers.held.front().waitsForRoom);
    EXPECT_EQ(NextFollowersWake(followers), std::nullopt);
}

// Followers of the song request are sent the song message, at the same moments as the record
// goes to the others, each kind made only while one follows it.
TEST_F(FollowersTest, EachKindIsSentItsOwn) {
    const SteadyTime now = SteadyClock::now();
    const int songPeer = Follow(now, Following::Song);
    EXPECT_EQ(Received(songPeer), std::vector<std::string>{told.song});
    EXPECT_EQ(told.replies, 0) << "no record made while none follows it";
    const int recordPeer = Follow(now);
    EXPECT_EQ(Received(recordPeer), std::vector<std::string>{told.record});
    told.song[0] = 't';
    TellNews();
    Turn();
    EXPECT_EQ(Received(songPeer), std::vector<std::string>{told.song});
    EXPECT_TRUE(Received(recordPeer).empty()) << "its record did not change";
    told.record[FirstTagAt] = 'b';
    told.nextChange = now + 1s;
    TellNews();
    Turn();
    EXPECT_TRUE(Received(songPeer).empty());
    EXPECT_EQ(Received(recordPeer), std::vector<std::string>{told.record});
    told.song[0] = 'u';
    WakeFollowers(followers, told.source, now + 1s);
    EXPECT_EQ(Received(songPeer), std::vector<std::string>{told.song});
}

// A song message grows with its song: the longest after a short one still goes whole, to one
// that reads and, newest only, to one that did not read.
TEST_F(FollowersTest, ASongFollowerTakesMessagesOfAnySize) {
    const int peer = Follow(SteadyClock::now(), Following::Song);
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.song});
    told.song = std::string(MostSongMessageBytes, 'x');
    TellNews();
    Turn();
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.song});
    // Every message is at least a record's size (LeastSongMessageBytes).
    for (const std::size_t size :
         {LeastSongMessageBytes, MostSongMessageBytes - 1, LeastSongMessageBytes + 1}) {
        told.song = std::string(size, 'y');
        TellNews();
        Turn();
    }
    EXPECT_EQ(Received(peer), std::vector<std::string>{std::string(LeastSongMessageBytes, 'y')});
    Turn();
    EXPECT_EQ(Received(peer), std::vector<std::string>{told.song}) << "then the newest only";
    EXPECT_EQ(followers.held.size(), 1u);
}

TEST_F(FollowersTest, OneThatHangsUpIsForgotten) {
    const int peer = Follow(SteadyClock::now());
    Follow(SteadyClock::now());
    Received(peer); // a hang-up with all read: no error on the socket, the hang-up alone
    close(peer);
    std::erase(peers, peer);
    Turn();
    ASSERT_EQ(followers.held.size(), 1u);
    // What a follower sends after its request, and the end of its sending, are no hang-up.
    ASSERT_EQ(send(peers.back(), "x", 1, 0), 1);
    ASSERT_EQ(shutdown(peers.back(), SHUT_WR), 0);
    Turn();
    Turn();
    EXPECT_EQ(followers.held.size(), 1u);
    EXPECT_EQ(NextFollowersWake(followers), std::nullopt);
}

TEST_F(FollowersTest, PastTheBoundANewerOneIsRefused) {
    // The bound is for both kinds together.
    for (int i = 0; i < MostFollowers; ++i)
        Follow(SteadyClock::now(), i % 2 ? Following::Song : Following::Record);
    const int refused = Follow(SteadyClock::now(), Following::Song);
    char byte;
    EXPECT_EQ(recv(refused, &byte, 1, MSG_DONTWAIT), 0) << "hung up on";
    EXPECT_EQ(followers.held.size(), static_cast<std::size_t>(MostFollowers));
    for (int peer : peers)
        Received(peer);
    // Every one held is still sent each change.
    told.record[FirstTagAt] = 'b';
    TellNews();
    Turn();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        if (peers[i] != refused && i % 2 == 0) {
            ASSERT_EQ(Received(peers[i]).back(), told.record);
        }
    }
}

// The clients' part hands the client whose message is exactly the follow request to the
// followers, and holds it no longer among the tools; a near miss is a message like any other.
TEST_F(FollowersTest, TheFollowRequestMakesAClientAFollower) {
    struct Case {
        std::string message;
        bool follows;
        bool song = false;
    };
    const std::vector<Case> cases{
        {std::string(FollowRequestBytes, FollowRequestSize), true},
        {std::string(FollowRequestBytes, FollowRequestSize - 1), false},
        {std::string(FollowRequestBytes, FollowRequestSize) + "x", false},
        {std::string(RawInfoRequestBytes, RawInfoRequestSize), false},
        {std::string(SongRequestBytes, SongRequestSize), true, true},
        {std::string(SongRequestBytes, SongRequestSize - 1), false},
        {std::string(SongRequestBytes, SongRequestSize) + "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        HeldFollowers taken;
        HeldClients clients;
        clients.followers = &taken;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        OwnedFd peer(pair[1]);
        const SteadyTime now = SteadyClock::now();
        clients.held.push_back(Client{OwnedFd(pair[0]), now, now, {}, false, false, false, false});
        ASSERT_EQ(send(peer.get(), c.message.data(), c.message.size(), 0),
                  static_cast<ssize_t>(c.message.size()));
        TakeClientEvents(clients.held.front(), POLLIN, now);
        WakeClients(clients, told.source, now);
        EXPECT_EQ(taken.held.size(), c.follows ? 1u : 0u);
        if (c.follows) {
            EXPECT_TRUE(clients.held.empty());
            EXPECT_EQ(Received(peer.get()),
                      std::vector<std::string>{c.song ? told.song : told.record});
        }
    }
}

// A follower of another user is refused as a tool of another user is: never taken from the
// listener. The same user's, beside it, is held as a follower.
TEST_F(FollowersTest, AFollowerOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to follow as another user";
    char folder[] = "/tmp/followers-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chmod(folder, 0777), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = std::string(folder) + "/pipe";
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    OwnedFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_EQ(bind(listener.get(), at, sizeof address), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(listen(listener.get(), 8), 0);
    const std::string request(FollowRequestBytes, FollowRequestSize);
    const auto connected = [&] {
        OwnedFd client(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        return connect(client.get(), at, sizeof address) == 0 ? std::move(client) : OwnedFd();
    };
    const auto asks = [&](const OwnedFd& client) {
        return send(client.get(), request.data(), request.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(request.size());
    };
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // As nobody: connected and asked before the parent takes it, held open until hung up on.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const OwnedFd client = connected();
        if (!client)
            _exit(3);
        // Refused at once, it may be hung up on before it asks: its request then fails so.
        if (!asks(client))
            _exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
        char byte;
        // Hung up on: its end, or a reset for the request left unread; never a record.
        _exit(recv(client.get(), &byte, 1, 0) <= 0 ? 0 : 1);
    }
    const OwnedFd same = connected();
    ASSERT_TRUE(same && asks(same));
    HeldClients clients;
    clients.followers = &followers;
    EventLoop clientsLoop;
    RegisterClients(clientsLoop, clients, listener, told.source);
    LoopTimer bound; // each turn waits 10 ms at most
    bound.onDue = [](SteadyTime) {};
    Register(clientsLoop, bound);
    // Both wait in the queue: taken (or refused) in the turns until the other has been hung up on.
    int status = -1;
    for (int turn = 0; turn < 1000 && waitpid(other, &status, WNOHANG) == 0; ++turn) {
        bound.due = SteadyClock::now() + 10ms;
        TurnLoop(clientsLoop);
    }
    unlink(path.c_str());
    rmdir(folder);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's follower was not hung up on";
    EXPECT_EQ(followers.held.size(), 1u);
    EXPECT_EQ(Received(same.get()), std::vector<std::string>{told.record});
}

} // namespace
