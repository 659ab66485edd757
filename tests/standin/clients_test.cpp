// The rules by which the stand-in answers, holds and lets go of its clients, in the test's own
// process: clients on socket pairs, the times given by the test, the clients' part of the loop
// woken as the loop wakes it, and a source that counts its replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/unix_address.h"
#include "player_wire.h"
#include "standin/limits.h"
#include "standin/serving/clients.h"

namespace {

using namespace std::chrono_literals;

// How a client stands when the part is woken: how long ago it connected and was last heard, and
// whether its request came in an earlier turn, in this one, or not at all, or it sent the follow
// request (a follower not yet handed over, which waits for no reply).
enum class Asked { Not, Before, ThisTurn, Follows };
struct Standing {
    std::chrono::milliseconds connectedAgo;
    std::chrono::milliseconds heardAgo;
    Asked asked;
};

// What a client has once the wake is over: the replies that reached its peer, and whether it is
// still held.
struct Seen {
    int replies;
    bool held;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{" << seen.replies << " replies, " << (seen.held ? "held" : "let go") << "}";
}

class HeldClientsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        source.replyNow = [this](SteadyTime, Asker) {
            ++replies;
            return std::string_view(record);
        };
    }
    void TearDown() override {
        for (const Pair& pair : pairs)
            close(pair.peer);
    }

    // A client held as the listener's handler holds it, its peer kept by the test.
    void Hold(const Standing& standing) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
        pairs.push_back({ends[0], ends[1], Now - standing.connectedAgo});
        Client client{OwnedFd(ends[0]), Now - standing.connectedAgo, Now - standing.heardAgo};
        client.waiting = standing.asked != Asked::Not && standing.asked != Asked::Follows;
        client.follows = standing.asked == Asked::Follows;
        client.askedAt = standing.asked == Asked::ThisTurn ? Now : Now - 1ms;
        clients.held.push_back(std::move(client));
    }

    // The part woken at `Now`, as the loop wakes it once its wake is due.
    void Wake() {
        const std::optional<SteadyTime> wake = NextClientWake(clients);
        ASSERT_TRUE(wake);
        ASSERT_LE(*wake, Now) << "the part is due";
        WakeClients(clients, source, Now);
    }

    std::vector<Seen> SeenByPeers() const {
        std::vector<Seen> seen;
        for (const Pair& pair : pairs) {
            Seen one{0, false};
            char reply[PlayerRecordSize + 1];
            while (recv(pair.peer, reply, sizeof reply, MSG_DONTWAIT) ==
                   static_cast<ssize_t>(PlayerRecordSize))
                ++one.replies;
            for (const Client& client : clients.held)
                // A descriptor freed by one let go may be a newcomer's now.
                one.held = one.held || (client.socket.get() == pair.client &&
                                        client.connected == pair.connected && !client.letGo);
            seen.push_back(one);
        }
        return seen;
    }

    struct Pair {
        int client;
        int peer;
        SteadyTime connected;
    };
    const SteadyTime Now = SteadyClock::now();
    HeldClients clients;
    const OwnedFd noListener;
    Source source;
    int replies = 0;
    const std::string record = std::string(PlayerRecordSize, 'r');
    std::vector<Pair> pairs;
};

TEST_F(HeldClientsTest, EachWakeAnswersAndKeepsToTheBoundsAsItsRulesSay) {
    const auto Bound = ClientSilenceBound;
    const auto HoldBound = ClientHoldBound;
    const struct {
        const char* name;
        std::vector<Standing> standing;
        std::vector<Seen> seen;
        int replies; // made by the source, one for all answered at once
    } cases[] = {
        {"AloneItIsAnsweredInTheTurnItAsked", {{0ms, 0ms, Asked::ThisTurn}}, {{1, true}}, 1},
        {"BesideAnotherItWaitsForTheNextTurn",
         {{0ms, 0ms, Asked::ThisTurn}, {0ms, 0ms, Asked::Not}},
         {{0, true}, {0, true}},
         0},
        {"AskedInATurnBeforeItIsAnswered",
         {{5ms, 5ms, Asked::Before}, {0ms, 0ms, Asked::ThisTurn}},
         {{1, true}, {0, true}},
         1},
        {"AllOfATurnHaveOneReply",
         {{5ms, 5ms, Asked::Before}, {5ms, 5ms, Asked::Before}, {5ms, 5ms, Asked::Before}},
         {{1, true}, {1, true}, {1, true}},
         1},
        {"SilentPastTheBoundItIsLetGo",
         {{Bound, Bound, Asked::Not}, {0ms, Bound - 1ms, Asked::Not}},
         {{0, false}, {0, true}},
         0},
        {"WaitingPastTheSilenceBoundItIsKept",
         {{Bound * 2, Bound * 2, Asked::ThisTurn}, {0ms, 0ms, Asked::Not}},
         {{0, true}, {0, true}},
         0},
        {"HeldItsTimeItIsLetGoThoughItWaits",
         {{HoldBound, 0ms, Asked::ThisTurn}, {HoldBound - 1ms, 0ms, Asked::ThisTurn}},
         {{0, false}, {0, true}},
         0},
        {"AnsweredItIsHeardAndSoKept", {{Bound * 3, Bound * 3, Asked::Before}}, {{1, true}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        pairs.clear();
        clients = HeldClients{};
        replies = 0;
        for (const Standing& standing : c.standing)
            Hold(standing);
        Wake();
        EXPECT_EQ(SeenByPeers(), c.seen);
        EXPECT_EQ(replies, c.replies);
    }
}

// Once answered or let go, nothing is due; a request of this turn beside another is due at once.
TEST_F(HeldClientsTest, ThePartIsDueAtOnceOnlyWhileARequestWaitsOrOneIsLetGo) {
    Hold({0ms, 0ms, Asked::ThisTurn});
    Hold({0ms, 0ms, Asked::Not});
    EXPECT_EQ(NextClientWake(clients), AtOnce);
    WakeClients(clients, source, Now);
    EXPECT_EQ(NextClientWake(clients), AtOnce)
        << "the request of this turn is answered in the next";
    WakeClients(clients, source, Now + 1ms);
    EXPECT_EQ(SeenByPeers(), (std::vector<Seen>{{1, true}, {0, true}}));
    EXPECT_EQ(NextClientWake(clients), Now + ClientSilenceBound) << "the silent one's bound";
    close(pairs[1].peer);
    pairs[1].peer = -1;
    TakeClientEvents(clients.held.back(), POLLHUP, Now + 2ms);
    EXPECT_EQ(NextClientWake(clients), AtOnce) << "one that hung up is forgotten at once";
    WakeClients(clients, source, Now + 2ms);
    EXPECT_EQ(clients.held.size(), 1u);
}

// At the bound, a tool that waits for its reply is never the one let go: the newcomer waits in
// the listener's queue; with one silent client among them, the one silent longest goes for it.
class ClientBoundTest : public HeldClientsTest {
  protected:
    void SetUp() override {
        HeldClientsTest::SetUp();
        Listen();
    }
    // A listener with one newcomer in its queue.
    void Listen() {
        const std::string name = "nowplaying-clients-test-" + std::to_string(getpid());
        const std::optional<UnixAddress> address = AbstractUnixAddressOf(name);
        ASSERT_TRUE(address);
        listener = OwnedFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        ASSERT_EQ(bind(listener.get(), address->get(), address->size), 0);
        ASSERT_EQ(listen(listener.get(), 4), 0);
        newcomer = OwnedFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        ASSERT_EQ(connect(newcomer.get(), address->get(), address->size), 0);
    }
    // Fills the bound with clients that wait for their replies (with no descriptor: they are
    // never polled or answered here), heard `waitingHeardAgo` ago, but for those silent for so
    // long, which do not wait.
    void FillTheBound(const std::vector<std::chrono::milliseconds>& silentFor,
                      std::chrono::milliseconds waitingHeardAgo = 0ms) {
        for (const std::chrono::milliseconds silent : silentFor)
            Hold({silent, silent, Asked::Not});
        while (clients.held.size() < static_cast<std::size_t>(MostClients)) {
            clients.held.push_back(Client{OwnedFd(), Now, Now - waitingHeardAgo});
            clients.held.back().waiting = true;
            clients.held.back().askedAt = Now - waitingHeardAgo;
        }
    }
    std::size_t WaitingLetGo() const {
        return static_cast<std::size_t>(
            std::count_if(clients.held.begin(), clients.held.end(),
                          [](const Client& c) { return c.waiting && c.letGo; }));
    }
    bool NewcomerTaken() const {
        return clients.held.size() > static_cast<std::size_t>(MostClients) ||
               std::any_of(clients.held.begin(), clients.held.end(),
                           [this](const Client& c) { return c.connected == Now + 1ms; });
    }
    OwnedFd listener;
    OwnedFd newcomer;
};

TEST_F(ClientBoundTest, AllWaitingNoneIsLetGoAndTheNewcomerWaits) {
    FillTheBound({});
    EXPECT_FALSE(CanTakeAClient(clients));
    AcceptClients(clients, listener.get(), Now + 1ms);
    EXPECT_EQ(WaitingLetGo(), 0u);
    EXPECT_EQ(clients.held.size(), static_cast<std::size_t>(MostClients));
    EXPECT_FALSE(NewcomerTaken());
}

TEST_F(ClientBoundTest, TheOneSilentLongestGoesForTheNewcomer) {
    FillTheBound({300ms, 700ms, 500ms});
    EXPECT_TRUE(CanTakeAClient(clients));
    AcceptClients(clients, listener.get(), Now + 1ms);
    EXPECT_EQ(SeenByPeers(), (std::vector<Seen>{{0, true}, {0, false}, {0, true}}))
        << "the one silent longest goes";
    EXPECT_EQ(WaitingLetGo(), 0u);
    EXPECT_TRUE(NewcomerTaken());
}

// A follower is never let go for a tool, though it was heard before the silent tool: the tool
// goes.
TEST_F(ClientBoundTest, AFollowerHeardEarliestStaysASilentToolGoes) {
    Hold({900ms, 900ms, Asked::Follows});
    FillTheBound({300ms});
    EXPECT_TRUE(CanTakeAClient(clients));
    AcceptClients(clients, listener.get(), Now + 1ms);
    EXPECT_EQ(SeenByPeers(), (std::vector<Seen>{{0, true}, {0, false}}));
    EXPECT_TRUE(NewcomerTaken());
    // With no silent tool beside it, no place is free.
    TearDown();
    pairs.clear();
    clients = HeldClients{};
    Hold({900ms, 900ms, Asked::Follows});
    FillTheBound({});
    EXPECT_FALSE(CanTakeAClient(clients));
}

// One heard after those that wait (it sent something in this turn; they asked in the turn before)
// is still the one let go: the one silent longest among those that wait for no reply.
TEST_F(ClientBoundTest, OneThatWaitsStaysThoughTheSilentOneWasHeardLater) {
    FillTheBound({0ms}, 1ms);
    AcceptClients(clients, listener.get(), Now + 1ms);
    EXPECT_EQ(SeenByPeers(), (std::vector<Seen>{{0, false}}));
    EXPECT_EQ(WaitingLetGo(), 0u);
    EXPECT_TRUE(NewcomerTaken());
}

// The process's descriptors used up while it lives: each number below the limit taken,
// the holes filled with descriptors of its own, and the limit put back at the end.
class ScarceDescriptors {
  public:
    // Every descriptor up to `highest` is below the limit, so that closing one frees room.
    explicit ScarceDescriptors(int highest) {
        getrlimit(RLIMIT_NOFILE, &kept);
        for (;;) {
            OwnedFd lowestFree(open("/dev/null", O_RDONLY | O_CLOEXEC));
            if (!lowestFree || lowestFree.get() > highest) {
                const rlimit few{static_cast<rlim_t>(lowestFree.get()), kept.rlim_max};
                lowered = lowestFree && setrlimit(RLIMIT_NOFILE, &few) == 0;
                return;
            }
            holes.push_back(std::move(lowestFree));
        }
    }
    ~ScarceDescriptors() { setrlimit(RLIMIT_NOFILE, &kept); }
    ScarceDescriptors(const ScarceDescriptors&) = delete;
    ScarceDescriptors& operator=(const ScarceDescriptors&) = delete;

    bool lowered = false;

  private:
    rlimit kept{};
    std::vector<OwnedFd> holes;
};

// Short of descriptors, the listener rests only while no held client can free one: one let go
// but not yet closed frees its own at once, one silent frees its own by being let go, and one
// that waits frees its own once answered, in this turn or the next; with none of them held, it
// rests for the accept pause.
class ScarceDescriptorsTest : public ClientBoundTest {
  protected:
    int Highest() const {
        int highest = std::max(listener.get(), newcomer.get());
        for (const Pair& pair : pairs)
            highest = std::max({highest, pair.client, pair.peer});
        return highest;
    }
    bool Paused() const { return clients.acceptPausedUntil.has_value(); }
};

TEST_F(ScarceDescriptorsTest, TheListenerRestsOnlyWhileNoHeldClientCanFreeADescriptor) {
    const struct {
        const char* name;
        std::vector<Standing> standing;
        bool firstLetGo; // the first let go in this turn, its descriptor still open
        bool paused;
        bool newcomerTaken;
    } cases[] = {
        {"NoneHeldItRests", {}, false, true, false},
        {"AllWaitingItDoesNotRest",
         {{5ms, 5ms, Asked::Before}, {5ms, 5ms, Asked::ThisTurn}},
         false,
         false,
         false},
        {"OneSilentIsLetGoForTheNewcomer",
         {{5ms, 5ms, Asked::Not}, {5ms, 5ms, Asked::Before}},
         false,
         false,
         true},
        {"AFollowerAloneIsKeptAndItRests", {{5ms, 5ms, Asked::Follows}}, false, true, false},
        {"OneLetGoIsClosedForTheNewcomer",
         {{5ms, 5ms, Asked::Not}, {5ms, 5ms, Asked::Before}},
         true,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        pairs.clear();
        clients = HeldClients{};
        Listen();
        for (const Standing& standing : c.standing)
            Hold(standing);
        if (c.firstLetGo)
            clients.held.front().letGo = true;
        {
            const ScarceDescriptors scarce(Highest());
            ASSERT_TRUE(scarce.lowered);
            AcceptClients(clients, listener.get(), Now + 1ms);
        }
        EXPECT_EQ(Paused(), c.paused);
        EXPECT_EQ(NewcomerTaken(), c.newcomerTaken);
        EXPECT_EQ(WaitingLetGo(), 0u);
    }
}

// Those that wait are answered, and in the turn after the newcomer takes the descriptor of one.
TEST_F(ScarceDescriptorsTest, AnsweredThoseThatWaitedMakeRoomInTheNextTurn) {
    Hold({5ms, 5ms, Asked::Before});
    Hold({5ms, 5ms, Asked::Before});
    const ScarceDescriptors scarce(Highest());
    ASSERT_TRUE(scarce.lowered);
    AcceptClients(clients, listener.get(), Now + 1ms);
    ASSERT_FALSE(Paused());
    ASSERT_FALSE(NewcomerTaken());
    clients.listener = &listener;
    FollowClientChanges(clients);
    EXPECT_EQ(NextClientWake(clients), AtOnce);
    EXPECT_TRUE(clients.listening.descriptor == listener.get() &&
                clients.listening.events == POLLIN)
        << "the listener is polled";
    WakeClients(clients, source, Now + 1ms);
    EXPECT_EQ(SeenByPeers(), (std::vector<Seen>{{1, true}, {1, true}}));
    AcceptClients(clients, listener.get(), Now + 1ms);
    EXPECT_TRUE(NewcomerTaken());
    EXPECT_FALSE(Paused());
    EXPECT_EQ(SeenByPeers(), (std::vector<Seen>{{0, false}, {0, true}}))
        << "one of those answered goes";
}

} // namespace
