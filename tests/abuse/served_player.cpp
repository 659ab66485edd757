#include "served_player.h"

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include "support/status_record.h"

namespace {

constexpr auto ProbeBound = 5s;

} // namespace

std::vector<std::string> PlayedSong() {
    return {"--path",   "/music/a.flac", "--title",    "T",    "--artist", "A",
            "--length", "3:00",          "--position", "1:00", "--paused"};
}

std::string PlayedRecord() {
    // The path given as /music/a.flac is expected back with backslashes.
    return RecordOf({"\\music\\a.flac", "T", "A", "3:00", "1:00"});
}

std::string PlayedLine() {
    return "-[ playing \"A: T\" (1:00/3:00)\r\n";
}

std::vector<std::string> OtherSong() {
    return {Standin(), "--title", "Other", "--artist", "B", "--paused"};
}

void ExpectRefusedNaming(const RunResult& second, pid_t first) {
    EXPECT_FALSE(second.timedOut) << "the second player serves too";
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(second.out, "");
    // Searching backwards from position 0 can match only there, so this tests the prefix.
    EXPECT_EQ(second.err.rfind("wavo-standin: another player is live on ", 0), 0u) << second.err;
    // The trailing space keeps pid 12 from matching "pid 123 ".
    EXPECT_NE(second.err.find("pid " + std::to_string(first) + " "), std::string::npos)
        << second.err;
}

bool StartServedPlayer(Spawned& player) {
    ClearPlayerPipe();
    return StartStandin(player, PlayedSong());
}

std::optional<std::vector<std::string>> AnswersToMessages(const std::vector<std::string>& messages,
                                                          std::chrono::milliseconds timeout) {
    const OwnedFd client = ConnectWithin(timeout);
    if (!client)
        return std::nullopt;
    bool sent = true;
    for (const std::string& message : messages)
        sent = sent && SendMessage(client.get(), message);
    std::optional<std::vector<std::string>> answers;
    // Only the sending half is shut, so answers can still arrive.
    if (sent && shutdown(client.get(), SHUT_WR) == 0)
        answers = ReceiveUntilClosed(client.get(), timeout);
    return answers;
}

std::optional<ProcessUsage> UsageWhileServingAProbe(pid_t player) {
    const OwnedFd probe = ConnectWithin(ProbeBound);
    if (!probe)
        return std::nullopt;
    std::optional<ProcessUsage> usage;
    // Usage is read while the probe is still connected, so its descriptor in the player counts in
    // every measure alike.
    if (SendMessage(probe.get(), RequestBytes()) &&
        ReceiveMessage(probe.get(), ProbeBound) == PlayedRecord())
        usage = UsageOf(player);
    return usage;
}

void ServedPlayerTest::TearDown() {
    const RunResult stopped = Stop(player, SIGTERM, 5s);
    EXPECT_EQ(stopped.exitStatus, 0);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, "");
    ClearPlayerPipe();
}
