// The built stand-in player against hostile clients of the test's own: clients that vanish, send
// garbage, split or repeat the request, never read, or come by the thousand or all at once. It
// answers every exact request, drops everything else, lives on, and keeps its descriptors and
// memory flat across each batch.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <latch>
#include <random>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "served_player.h"
#include "support/case_name.h"

namespace {

constexpr auto AnswerBound = 5s;
// Resident and mapped memory may move by a few pages across a batch, never by what leaks.
constexpr long MemorySlackKiB = 256;

class StandinAbuse : public ServedPlayerTest {
  protected:
    // Runs `abuse` once to warm up, then `rounds` times between two measures. Afterwards the
    // player still lives, answers exactly, and holds the same descriptors and memory.
    void ExpectFlatAcross(const std::function<void()>& abuse, int rounds) {
        abuse();
        const std::optional<ProcessUsage> before = UsageWhileServingAProbe(player.pid);
        ASSERT_TRUE(before) << "no exact answer after the warm-up";
        ASSERT_GT(before->descriptors, 0) << "/proc shows no descriptors";
        ASSERT_GT(before->residentKiB, 0) << "/proc shows no memory";
        for (int round = 0; round < rounds && !HasFailure(); ++round)
            abuse();
        ASSERT_FALSE(HasEnded(player)) << "the player ended";
        const std::optional<ProcessUsage> after = UsageWhileServingAProbe(player.pid);
        ASSERT_TRUE(after) << "no exact answer after the abuse";
        RecordProperty("descriptors", std::to_string(before->descriptors) + " -> " +
                                          std::to_string(after->descriptors));
        RecordProperty("VmRSS_KiB", std::to_string(before->residentKiB) + " -> " +
                                        std::to_string(after->residentKiB));
        RecordProperty("VmSize_KiB", std::to_string(before->virtualKiB) + " -> " +
                                         std::to_string(after->virtualKiB));
        EXPECT_EQ(after->descriptors, before->descriptors);
        if (!MemoryIsKeptAside) {
            EXPECT_LE(after->residentKiB, before->residentKiB + MemorySlackKiB);
            EXPECT_LE(after->virtualKiB, before->virtualKiB + MemorySlackKiB);
        }
        ExpectPrinted(RunTool(), PlayedLine());
    }
};

// ---- clients that vanish

// Gone at once, gone before the answer, gone after a stray message.
void VanishInTurn(OwnedFd client, int turn) {
    if (turn % 3 == 1)
        SendMessage(client.get(), RequestBytes());
    else if (turn % 3 == 2)
        SendMessage(client.get(), "x");
}

TEST_F(StandinAbuse, ClientsThatConnectAndVanishInARow) {
    ExpectFlatAcross(
        [] {
            for (int turn = 0; turn < 600; ++turn) {
                OwnedFd client = ConnectWithin(AnswerBound);
                ASSERT_GE(client.get(), 0);
                VanishInTurn(std::move(client), turn);
            }
        },
        4);
}

TEST_F(StandinAbuse, ClientsThatConnectAndVanishAllAtOnce) {
    ExpectFlatAcross(
        [] {
            // Answered once the player has let go of the last round's clients: its queue is
            // empty again.
            ASSERT_EQ(AskOnce(AnswerBound), PlayedRecord());
            // 150 at once: the queue holds as many as the player serves, so every one gets in.
            std::vector<OwnedFd> clients;
            for (int i = 0; i < 150; ++i) {
                OwnedFd client = ConnectWithin(0ms);
                if (client)
                    clients.push_back(std::move(client));
            }
            EXPECT_EQ(clients.size(), 150u);
            for (std::size_t i = 0; i < clients.size(); ++i)
                VanishInTurn(std::move(clients[i]), static_cast<int>(i));
        },
        5);
}

// ---- what one connection sends, judged message by message

struct MessagesCase {
    const char* name;
    std::vector<std::string> messages;
    int answers; // exact records expected before the player lets the client go
};

void PrintTo(const MessagesCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string Request = RequestBytes();

std::vector<MessagesCase> MessagesCases() {
    return {
        {"RequestAlone", {Request}, 1},
        {"RequestTwiceInTwoMessages", {Request, Request}, 2},
        {"RequestTwiceInOneMessage", {Request + Request}, 0},
        {"RequestInTwoPieces", {"*raw", "info\n\r"}, 0},
        {"RequestWithoutItsLastByteThenIt", {"*rawinfo\n", "\r"}, 0},
        {"RequestWithATrailingNul", {Request + std::string(1, '\0')}, 0},
        {"RequestWithoutItsCr", {"*rawinfo\n"}, 0},
        {"RequestWithCrLfSwapped", {"*rawinfo\r\n"}, 0},
        {"RequestInUpperCase", {"*RAWINFO\n\r"}, 0},
        {"RequestAfterALeadingByte", {" " + Request}, 0},
        {"RequestWithItsFirstByteChanged", {"+rawinfo\n\r"}, 0},
        {"NulBytesOfTheRequestsSize", {std::string(10, '\0')}, 0},
        {"EmptyMessage", {std::string()}, 0},
        {"NearMissesThenTheRequest", {"*rawinfo\r\n", "*rawinfo\n", Request + Request, Request}, 1},
    };
}

class StandinMessages : public StandinAbuse, public testing::WithParamInterface<MessagesCase> {};

TEST_P(StandinMessages, AnswersEachExactRequestAndNothingElse) {
    const MessagesCase& c = GetParam();
    const std::optional<std::vector<std::string>> answers = AnswersToMessages(c.messages, 5s);
    ASSERT_TRUE(answers) << "the player did not let the client go";
    EXPECT_EQ(answers->size(), static_cast<std::size_t>(c.answers));
    for (const std::string& answer : *answers)
        EXPECT_EQ(answer, PlayedRecord());
    EXPECT_EQ(AskOnce(AnswerBound), PlayedRecord());
}

INSTANTIATE_TEST_SUITE_P(Cases, StandinMessages, testing::ValuesIn(MessagesCases()),
                         CaseName<MessagesCase>);

// Random bytes of every size class up to past 64 KiB, each followed by the request on the same
// connection: the garbage is dropped whole and the request still answered once.
TEST_F(StandinAbuse, RandomBytesAreDroppedAndTheRequestAfterThemAnswered) {
    std::mt19937 random(20240605);
    std::vector<std::size_t> sizes{1,   2,   9,   10,  11,   15,    16,    17,    255,
                                   256, 665, 666, 667, 4096, 65535, 65536, 65537, 70000};
    for (int i = 0; i < 12; ++i)
        sizes.push_back(std::uniform_int_distribution<std::size_t>(1, 70000)(random));
    std::vector<std::string> garbage;
    for (const std::size_t size : sizes) {
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        if (bytes == Request)
            bytes[0] = 'x';
        garbage.push_back(std::move(bytes));
    }
    ExpectFlatAcross(
        [&garbage] {
            for (const std::string& bytes : garbage) {
                SCOPED_TRACE(bytes.size());
                const std::optional<std::vector<std::string>> answers =
                    AnswersToMessages({bytes, Request}, AnswerBound);
                ASSERT_TRUE(answers) << "the player did not let the client go";
                ASSERT_EQ(answers->size(), 1u);
                EXPECT_EQ(answers->front(), PlayedRecord());
            }
        },
        3);
}

// ---- clients that never read

// Sends requests until its own socket takes no more, without reading a single answer.
void Flood(int client) {
    for (int i = 0; i < 5000; ++i)
        if (send(client, Request.data(), Request.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
            break;
}

TEST_F(StandinAbuse, ClientsThatNeverReadThenVanish) {
    ExpectFlatAcross(
        [] {
            for (int i = 0; i < 10; ++i) {
                const OwnedFd client = ConnectWithin(AnswerBound);
                ASSERT_GE(client.get(), 0);
                Flood(client.get());
            }
            std::vector<OwnedFd> together;
            for (int i = 0; i < 10; ++i) {
                OwnedFd client = ConnectWithin(AnswerBound);
                ASSERT_GE(client.get(), 0);
                Flood(client.get());
                together.push_back(std::move(client));
            }
            // Each flooder's turn ended when it stopped taking answers, so a client queued behind
            // them all, still connected, is answered well within the silence bound of each.
            const SteadyTime asked = SteadyClock::now();
            EXPECT_EQ(AskOnce(AnswerBound), PlayedRecord());
            EXPECT_LT(SteadyClock::now() - asked, 1s);
        },
        3);
}

// ---- a client that keeps talking

// Each message comes well within the silence bound, so only the bound on how long a client is held
// (10 s) lets it go; the next client is served meanwhile.
TEST_F(StandinAbuse, AClientThatKeepsTalkingGivesWayAfterItsTurn) {
    constexpr auto TurnBound = 10s;
    OwnedFd talker = ConnectWithin(AnswerBound);
    ASSERT_GE(talker.get(), 0);
    const SteadyTime turnStarted = SteadyClock::now();
    ASSERT_TRUE(SendMessage(talker.get(), Request));
    ASSERT_EQ(ReceiveMessage(talker.get(), AnswerBound), PlayedRecord())
        << "the talker is not served";

    SteadyTime answeredAt{};
    bool answered = false;
    std::thread next([&] {
        answered = AskOnce(TurnBound + 5s) == PlayedRecord();
        answeredAt = SteadyClock::now();
    });
    SteadyTime letGoAt{};
    while (SteadyClock::now() - turnStarted < TurnBound + 4s) {
        if (!SendMessage(talker.get(), "x"))
            break;
        // Nothing comes but the end: the player closed the connection.
        pollfd waited{talker.get(), POLLIN, 0};
        if (poll(&waited, 1, 300) > 0) {
            letGoAt = SteadyClock::now();
            break;
        }
    }
    talker.reset();
    next.join();
    ASSERT_NE(letGoAt, SteadyTime{}) << "the talker kept its turn";
    EXPECT_GE(letGoAt - turnStarted, TurnBound - 500ms);
    EXPECT_LT(letGoAt - turnStarted, TurnBound + 1500ms);
    EXPECT_TRUE(answered);
    EXPECT_LT(answeredAt - turnStarted, TurnBound + 1500ms);
}

// ---- load

// One connection per request, as the tool makes them.
TEST_F(StandinAbuse, TenThousandRequestsInARowEachAnsweredExactly) {
    const std::string record = PlayedRecord();
    int asked = 0;
    int wrong = 0;
    ExpectFlatAcross(
        [&] {
            for (int i = 0; i < 2500; ++i) {
                ++asked;
                wrong += AskOnce(AnswerBound) != record;
            }
        },
        4);
    EXPECT_EQ(asked, 12500);
    EXPECT_EQ(wrong, 0);
}

TEST_F(StandinAbuse, SixtyFourClientsAtOnceEachAnsweredInTime) {
    constexpr int Clients = 64;
    ExpectFlatAcross(
        [] {
            std::vector<char> answered(Clients, 0); // written by each thread: no vector<bool>
            std::vector<SteadyClock::duration> waited(Clients);
            std::latch start(Clients);
            std::vector<std::thread> clients;
            for (int i = 0; i < Clients; ++i)
                clients.emplace_back([&, i] {
                    start.arrive_and_wait();
                    const SteadyTime asked = SteadyClock::now();
                    answered[static_cast<std::size_t>(i)] = AskOnce(AnswerBound) == PlayedRecord();
                    waited[static_cast<std::size_t>(i)] = SteadyClock::now() - asked;
                });
            for (std::thread& client : clients)
                client.join();
            for (int i = 0; i < Clients; ++i) {
                EXPECT_TRUE(answered[static_cast<std::size_t>(i)]) << "client " << i;
                EXPECT_LT(waited[static_cast<std::size_t>(i)], AnswerBound) << "client " << i;
            }
        },
        10);
}

} // namespace
