// The loop's registrations: each stands until it is cancelled, changes as its part changes it,
// and a turn hands out only what is registered and ready or due, allocating nothing.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "base/event_loop.h"
#include "base/owned_fd.h"
#include "support/allocation_count.h"

namespace {

// Two ends of a socket: what is written at one is ready at the other.
struct Pair {
    OwnedFd near;
    OwnedFd far;
    Pair() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        near.reset(ends[0]);
        far.reset(ends[1]);
    }
    void Send() { EXPECT_EQ(write(far.get(), "x", 1), 1); }
    void Take() {
        char byte;
        [[maybe_unused]] const ssize_t got = read(near.get(), &byte, 1);
    }
};

// A watch that counts what it is handed, reading what came.
struct CountedWatch {
    Pair pair;
    LoopWatch watch;
    int handed = 0;
    CountedWatch() {
        watch.descriptor = pair.near.get();
        watch.events = POLLIN;
        watch.onReady = [this](short, SteadyTime) {
            ++handed;
            pair.Take();
        };
    }
};

// A timer due at once, so that a turn never waits for what does not come.
struct Nudge {
    LoopTimer timer;
    Nudge() {
        timer.onDue = [](SteadyTime) {};
    }
    void Arm() { timer.due = AtOnce; }
};

TEST(EventLoop, ARegistrationStandsUntilItIsCancelled) {
    EventLoop loop;
    CountedWatch counted;
    Nudge nudge;
    Register(loop, counted.watch);
    Register(loop, nudge.timer);
    for (int turn = 0; turn < 3; ++turn) {
        counted.pair.Send();
        ASSERT_TRUE(TurnLoop(loop));
    }
    EXPECT_EQ(counted.handed, 3);
    Cancel(loop, counted.watch);
    counted.pair.Send();
    nudge.Arm();
    ASSERT_TRUE(TurnLoop(loop));
    EXPECT_EQ(counted.handed, 3) << "a cancelled watch was handed its events";
    Register(loop, counted.watch);
    Register(loop, counted.watch); // twice is once
    ASSERT_TRUE(TurnLoop(loop));
    EXPECT_EQ(counted.handed, 4);
    EXPECT_EQ(loop.watches.size(), 1u);
}

TEST(EventLoop, TheEventsAWatchWaitsForAreThoseItsPartSetsNow) {
    EventLoop loop;
    CountedWatch counted;
    Nudge nudge;
    counted.watch.events = 0; // only a hang-up or an error
    Register(loop, counted.watch);
    Register(loop, nudge.timer);
    counted.pair.Send();
    nudge.Arm();
    ASSERT_TRUE(TurnLoop(loop));
    EXPECT_EQ(counted.handed, 0);
    counted.watch.events = POLLIN;
    ASSERT_TRUE(TurnLoop(loop));
    EXPECT_EQ(counted.handed, 1);
}

TEST(EventLoop, WhatAHandlerCancelsIsHandedNothingMoreInItsTurn) {
    EventLoop loop;
    CountedWatch first;
    CountedWatch second;
    LoopTimer timer;
    int woken = 0;
    timer.onDue = [&](SteadyTime) { ++woken; };
    first.watch.onReady = [&](short, SteadyTime) {
        ++first.handed;
        first.pair.Take();
        Cancel(loop, second.watch);
        Cancel(loop, timer);
    };
    Register(loop, first.watch);
    Register(loop, second.watch);
    Register(loop, timer);
    timer.due = AtOnce;
    first.pair.Send();
    second.pair.Send();
    ASSERT_TRUE(TurnLoop(loop));
    EXPECT_EQ(first.handed, 1);
    EXPECT_EQ(second.handed, 0);
    EXPECT_EQ(woken, 0);
}

TEST(EventLoop, ATimerIsWokenOnceWhenDueAndAgainOnlyWhenArmedAgain) {
    EventLoop loop;
    CountedWatch counted;
    LoopTimer timer;
    int woken = 0;
    timer.onDue = [&](SteadyTime) { ++woken; };
    Register(loop, counted.watch);
    Register(loop, timer);
    timer.due = SteadyClock::now() + std::chrono::hours(1);
    counted.pair.Send();
    ASSERT_TRUE(TurnLoop(loop));
    EXPECT_EQ(woken, 0) << "woken before its time";
    timer.due = AtOnce;
    ASSERT_TRUE(TurnLoop(loop)); // nothing is ready: the timer alone ends the wait
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(timer.due) << "a timer that was woken stays armed";
    timer.onDue = [&](SteadyTime now) {
        ++woken;
        if (woken < 4)
            timer.due = now; // armed again by its own handler
    };
    timer.due = AtOnce;
    for (int turn = 0; turn < 3; ++turn)
        ASSERT_TRUE(TurnLoop(loop));
    EXPECT_EQ(woken, 4);
}

TEST(EventLoop, NothingIsHandedOutOnceAStopCame) {
    EventLoop loop;
    bool stopped = false;
    CountedWatch stop;
    CountedWatch other;
    LoopTimer timer;
    int woken = 0;
    timer.onDue = [&](SteadyTime) { ++woken; };
    stop.watch.onReady = [&](short, SteadyTime) { stopped = true; };
    Register(loop, stop.watch);
    Register(loop, other.watch);
    Register(loop, timer);
    timer.due = AtOnce;
    stop.pair.Send();
    other.pair.Send();
    ASSERT_TRUE(TurnLoop(loop, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(other.handed, 0);
    EXPECT_EQ(woken, 0);
}

// The loop's claim: once it has held its registrations, a turn makes no allocation at all,
// whatever is ready and whatever is due.
TEST(EventLoop, ATurnAllocatesNothing) {
    EventLoop loop;
    CountedWatch watches[8];
    LoopTimer timer;
    int woken = 0;
    timer.onDue = [&](SteadyTime now) {
        ++woken;
        timer.due = now;
    };
    for (CountedWatch& counted : watches)
        Register(loop, counted.watch);
    Register(loop, timer);
    timer.due = AtOnce;
    ASSERT_TRUE(TurnLoop(loop)); // the loop's arrays grow to their size once
    const long before = AllocationsSoFar();
    for (int turn = 0; turn < 1000; ++turn) {
        watches[turn % 8].pair.Send();
        ASSERT_TRUE(TurnLoop(loop));
        // A part changes its registrations: the events, the timer, one cancelled and back.
        watches[turn % 8].watch.events = turn % 2 ? POLLIN : static_cast<short>(POLLIN | POLLOUT);
        Cancel(loop, watches[(turn + 3) % 8].watch);
        Register(loop, watches[(turn + 3) % 8].watch);
    }
    EXPECT_EQ(AllocationsSoFar() - before, 0);
    EXPECT_EQ(woken, 1001);
}

} // namespace
