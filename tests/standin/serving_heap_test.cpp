// The serving loop makes no heap allocation once it is up: every allocation of this test program
// is counted, and serving tools' requests and a follower's ticks, from the song the options give,
// through the loop's registrations, counts none after the first few have grown the loop's arrays
// and the clients' places.
#include <gtest/gtest.h>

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

    // The record of the follower's tick at `at`, as the loop's wake of the followers gives it.
    bool Tick(int follower, SteadyTime at) {
        followers.timer.onDue(at);
        return recv(follower, ticked, sizeof ticked, MSG_DONTWAIT) ==
               static_cast<ssize_t>(PlayerRecordSize);
    }

    Source source;
    UnixAddress address{};
    OwnedFd listener;
    EventLoop loop;
    SourceRegistration registered;
    HeldFollowers followers;
    HeldClients clients;
    LoopTimer bound;
    char record[PlayerRecordSize + 1] = {}; // the last a tool took
    char ticked[PlayerRecordSize + 1] = {}; // the last the follower took at a tick
};

TEST_F(ServingHeapTest, RequestsAndTicksToAFollowerAllocateNothing) {
    const int follower = Ask(FollowRequestBytes, FollowRequestSize);
    ASSERT_GE(follower, 0);
    ASSERT_TRUE(TakeRecord(follower));
    ASSERT_EQ(followers.held.size(), 1u);
    const SteadyTime start = SteadyClock::now();
    // The first requests and ticks grow what the loop keeps: its arrays, the clients' places.
    for (int warm = 0; warm < 10; ++warm) {
        ASSERT_TRUE(Request());
        ASSERT_TRUE(Tick(follower, start + std::chrono::seconds(warm + 1)));
    }
    const long before = AllocationsSoFar();
    int answered = 0;
    int ticks = 0;
    for (int request = 0; request < 10000; ++request) {
        answered += Request() ? 1 : 0;
        // A tick each ten requests, a second further each: the position runs past 10:00, where
        // its text grows a digit.
        if (request % 10 == 0)
            ticks += Tick(follower, start + std::chrono::seconds(11 + request / 10)) ? 1 : 0;
    }
    const long made = AllocationsSoFar() - before;
    EXPECT_EQ(answered, 10000);
    EXPECT_EQ(ticks, 1000);
    EXPECT_EQ(made, 0) << "heap allocations after the start";
    EXPECT_EQ(std::string(ticked + PositionTextAt), "16:50") << "the last tick's position";
    close(follower);
}

} // namespace
