// The serving loop makes no heap allocation once it is up: every allocation of this test program
// is counted, and serving tools' requests and a follower's ticks (of the record, or of the song
// message), from the song the options give, through the loop's registrations, counts none after
// the first few have grown the loop's arrays and the clients' places.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/event_loop.h"
#include "base/unix_address.h"
#include "player_wire.h"
#include "standin/program/options.h"
#include "standin/program/source_choice.h"
#include "standin/serving/clients.h"
#include "standin/serving/followers.h"
#include "standin/sources/source_registration.h"
#include "support/allocation_count.h"

namespace {

using namespace std::chrono_literals;

// The stand-in's serving loop in this process, its listener at an abstract address of its own,
// with the song of the options `wavo-standin --title Title --artist Artist --length 1:00:00`.
class ServingHeapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* const argv[] = {"wavo-standin", "--title",  "Title",  "--artist",
                                    "Artist",       "--length", "1:00:00"};
        source = SourceFromOptions(ParseOptions(7, argv));
        const std::string name = "nowplaying-serving-heap-" + std::to_string(getpid());
        const std::optional<UnixAddress> made = AbstractUnixAddressOf(name);
        ASSERT_TRUE(made);
        address = *made;
        listener = OwnedFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        ASSERT_EQ(bind(listener.get(), address.get(), address.size), 0);
        ASSERT_EQ(listen(listener.get(), 16), 0);
        clients.followers = &followers;
        RegisterSource(loop, registered, source.part, [this] { NoteSourceNews(followers); });
        RegisterClients(loop, clients, listener, source);
        RegisterFollowers(loop, followers, source);
        bound.onDue = [](SteadyTime) {};
        Register(loop, bound);
    }

    // One turn as the stand-in turns, waiting a second at most for what the test waits on.
    bool Turn() {
        bound.due = SteadyClock::now() + 1s;
        LookAtSource(registered);
        return TurnLoop(loop);
    }

    // A connection that sends `request`; -1 when it cannot. Allocates nothing.
    int Ask(const char* request, std::size_t size) {
        const int asker = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (asker < 0 || connect(asker, address.get(), address.size) != 0 ||
            send(asker, request, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
            if (asker >= 0)
                close(asker);
            return -1;
        }
        return asker;
    }

    // Turns until `peer` has a record, and takes it; false when none comes. Allocates nothing.
    bool TakeRecord(int peer) {
        for (int turn = 0; turn < 100; ++turn) {
            if (recv(peer, record, sizeof record, MSG_DONTWAIT) ==
                static_cast<ssize_t>(PlayerRecordSize))
                return true;
            if (!Turn())
                return false;
        }
        return false;
    }

    // One tool's request, answered, and the tool gone and forgotten. Allocates nothing.
    bool Request() {
        const int tool = Ask(RawInfoRequestBytes, RawInfoRequestSize);
        if (tool < 0)
            return false;
        const bool answered = TakeRecord(tool) && record[FirstTagAt] == 'T';
        close(tool);
        for (int turn = 0; turn < 100 && !clients.held.empty(); ++turn)
            if (!Turn())
                return false;
        return answered && clients.held.empty();
    }

    // What the follower is sent at its tick at `at`, as the loop's wake of the followers gives
    // it: its size, 0 when nothing came. Allocates nothing.
    std::size_t Tick(int follower, SteadyTime at) {
        followers.timer.onDue(at);
        const ssize_t size = recv(follower, ticked, sizeof ticked - 1, MSG_DONTWAIT);
        return size > 0 ? static_cast<std::size_t>(size) : 0;
    }

    struct Counted {
        int answered = 0;
        int ticks = 0; // those that sent the follower `size` bytes
        long made = 0; // heap allocations
    };
    // The allocations of 10000 requests, and of a tick to the follower each ten of them, each
    // tick sending it `size` bytes; the first few, which grow what the loop keeps (its arrays,
    // the clients' places), are not counted.
    Counted CountRequestsAndTicks(int follower, std::size_t size) {
        const SteadyTime start = SteadyClock::now();
        for (int warm = 0; warm < 10; ++warm) {
            EXPECT_TRUE(Request());
            EXPECT_EQ(Tick(follower, start + std::chrono::seconds(warm + 1)), size);
        }
        Counted counted;
        const long before = AllocationsSoFar();
        for (int request = 0; request < 10000; ++request) {
            counted.answered += Request() ? 1 : 0;
            // A tick each ten requests, a second further each: the position runs past 10:00,
            // where its text grows a digit.
            if (request % 10 == 0)
                counted.ticks +=
                    Tick(follower, start + std::chrono::seconds(11 + request / 10)) == size ? 1 : 0;
        }
        counted.made = AllocationsSoFar() - before;
        return counted;
    }

    Source source;
    UnixAddress address{};
    OwnedFd listener;
    EventLoop loop;
    SourceRegistration registered;
    HeldFollowers followers;
    HeldClients clients;
    LoopTimer bound;
    char record[PlayerRecordSize + 1] = {};     // the last a tool took
    char ticked[MostSongMessageBytes + 1] = {}; // the last the follower took at a tick
};

// The position in a song message's head, in ms.
std::int64_t PositionMsOf(const char* message) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(message[SongPositionAt + i]);
    return static_cast<std::int64_t>(value);
}

TEST_F(ServingHeapTest, RequestsAndTicksToAFollowerAllocateNothing) {
    const int follower = Ask(FollowRequestBytes, FollowRequestSize);
    ASSERT_GE(follower, 0);
    ASSERT_TRUE(TakeRecord(follower));
    ASSERT_EQ(followers.held.size(), 1u);
    const Counted counted = CountRequestsAndTicks(follower, PlayerRecordSize);
    EXPECT_EQ(counted.answered, 10000);
    EXPECT_EQ(counted.ticks, 1000);
    EXPECT_EQ(counted.made, 0) << "heap allocations after the start";
    EXPECT_EQ(std::string(ticked + PositionTextAt), "16:50") << "the last tick's position";
    close(follower);
}

// The song message is kept as the record is: a tick writes its position in place.
TEST_F(ServingHeapTest, RequestsAndTicksToASongFollowerAllocateNothing) {
    const int follower = Ask(SongRequestBytes, SongRequestSize);
    ASSERT_GE(follower, 0);
    ASSERT_TRUE(TakeRecord(follower)) << "the song message, a record's size for this song";
    ASSERT_EQ(followers.held.size(), 1u);
    const Counted counted = CountRequestsAndTicks(follower, LeastSongMessageBytes);
    EXPECT_EQ(counted.answered, 10000);
    EXPECT_EQ(counted.ticks, 1000);
    EXPECT_EQ(counted.made, 0) << "heap allocations after the start";
    EXPECT_EQ(std::string(ticked, SongMarkSize), SongMessageMark);
    EXPECT_EQ(PositionMsOf(ticked), 1010000) << "the last tick's position, 16:50";
    close(follower);
}

} // namespace
