// The user unit's ExecStart, run as systemd would run it with NOTIFY_SOCKET set: the player says
// READY=1 only once its pipe's socket accepts connections, and never when it cannot serve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unix_address.h"
#include "support/pipe_cleanup.h"
#include "support/pipe_sockets.h"
#include "support/process_runner.h"
#include "support/programs.h"
#include "support/scratch_folder.h"
#include "support/tool_run.h"

namespace {

using Arguments = std::vector<std::string>;

const std::string Unit = UNIT_FILE;
const std::string InstalledStandin = INSTALLED_STANDIN;

constexpr auto ReadyBound = 5s;
constexpr auto StopBound = 5s;

// The words of the unit's ExecStart for one instance, with %i and $NAME put in as systemd does:
// an unset or empty variable standing alone gives no word, a set one its words.
Arguments ExecStartOf(const std::string& unitPath, const std::string& instance) {
    std::ifstream unit(unitPath);
    std::string line;
    while (std::getline(unit, line) && line.rfind("ExecStart=", 0) != 0) {
    }
    std::istringstream words(line.substr(std::string("ExecStart=").size()));
    Arguments arguments;
    for (std::string word; words >> word;) {
        if (word.size() > 1 && word[0] == '$') {
            const char* value = std::getenv(word.c_str() + 1);
            std::istringstream valueWords(value ? value : "");
            for (std::string valueWord; valueWords >> valueWord;)
                arguments.push_back(valueWord);
            continue;
        }
        for (std::size_t at; (at = word.find("%i")) != std::string::npos;)
            word.replace(at, 2, instance);
        arguments.push_back(word);
    }
    return arguments;
}

// A datagram socket of the test's own at a path, where systemd's would be.
struct NotifySocket {
    std::string path;
    int descriptor = -1;

    explicit NotifySocket(std::string at) : path(std::move(at)) {
        unlink(path.c_str());
        descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const std::optional<UnixAddress> address = UnixAddressOf(path);
        if (!address || bind(descriptor, address->get(), address->size) != 0) {
            close(descriptor);
            descriptor = -1;
        }
    }
    ~NotifySocket() {
        if (descriptor >= 0)
            close(descriptor);
        unlink(path.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next notice, or nothing when none comes within `timeout`.
    std::optional<std::string> Next(std::chrono::milliseconds timeout) const {
        pollfd waiting{descriptor, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
            return std::nullopt;
        char bytes[4096];
        const ssize_t got = recv(descriptor, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got < 0)
            return std::nullopt;
        return std::string(bytes, static_cast<std::size_t>(got));
    }
};

bool SaysReady(const std::string& notice) {
    std::istringstream lines(notice);
    for (std::string line; std::getline(lines, line);) {
        if (line == "READY=1")
            return true;
    }
    return false;
}

bool IsSocket(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class UserUnitReadiness : public testing::Test {
  protected:
    void SetUp() override {
        scratch = MakeScratchFolder("user-unit-readiness");
        ASSERT_FALSE(scratch.empty());
        // No MPD behind this address: the player serves the idle record, and readiness is about
        // the pipe alone.
        setenv("MPD_HOST", (scratch / "no-mpd.socket").c_str(), 1);
        unsetenv("MPD_PORT");
        unsetenv("WAVO_STANDIN_OPTIONS");
        notify = std::make_unique<NotifySocket>(scratch / "notify");
        ASSERT_GE(notify->descriptor, 0);
        setenv("NOTIFY_SOCKET", notify->path.c_str(), 1);
        ASSERT_FALSE(IsSocket(E2ePipePath())) << "the pipe is served already";
    }
    void TearDown() override {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("MPD_HOST");
        notify.reset();
        RemoveScratchFolder(scratch);
    }

    // The unit's command line for the instance, running the test copy of the player.
    Arguments CommandFor(const std::string& instance) {
        Arguments arguments = ExecStartOf(Unit, instance);
        EXPECT_FALSE(arguments.empty()) << Unit << " has no ExecStart";
        if (arguments.empty())
            return {Standin()};
        EXPECT_EQ(arguments[0], InstalledStandin);
        arguments[0] = Standin();
        return arguments;
    }

    std::filesystem::path scratch;
    std::unique_ptr<NotifySocket> notify;
};

TEST_F(UserUnitReadiness, ExecStartRunsTheInstanceAsTheSourceOption) {
    setenv("WAVO_STANDIN_OPTIONS", "--mpd-password-file  /some/file", 1);
    EXPECT_EQ(ExecStartOf(Unit, "mpd"),
              (Arguments{InstalledStandin, "--mpd", "--mpd-password-file", "/some/file"}));
    unsetenv("WAVO_STANDIN_OPTIONS");
    EXPECT_EQ(ExecStartOf(Unit, "mpris"), (Arguments{InstalledStandin, "--mpris"}));
}

TEST_F(UserUnitReadiness, ReadyOnlyOnceThePipeAcceptsConnections) {
    Spawned player = Spawn(CommandFor("mpd"));
    const std::optional<std::string> notice = notify->Next(ReadyBound);
    // Looked at before anything else happens: the notice must have come after the socket.
    const bool servedWhenReady = IsSocket(E2ePipePath()) && WaitForSocket(E2ePipePath(), 0ms);
    ASSERT_TRUE(notice.has_value()) << "no notice within the bound";
    EXPECT_TRUE(SaysReady(*notice)) << *notice;
    EXPECT_TRUE(servedWhenReady) << "READY=1 came before the pipe's socket accepted connections";

    const RunResult asked = RunProgram({Tool()});
    EXPECT_EQ(asked.out, IdleLine);

    const RunResult stopped = Stop(player, SIGTERM, StopBound);
    EXPECT_EQ(stopped.exitStatus, 0) << stopped.err;
    EXPECT_FALSE(IsSocket(E2ePipePath())) << "a stop must remove the socket";
    EXPECT_FALSE(notify->Next(0ms).has_value()) << "only one notice was due";
}

TEST_F(UserUnitReadiness, NoReadyWhenAnotherPlayerHoldsThePipe) {
    ASSERT_NO_THROW(ClearPlayerPipe());
    OwnedFd other = ListenSeqpacket(E2ePipePath());
    ASSERT_GE(other.get(), 0);
    Spawned player = Spawn(CommandFor("mpd"));
    const RunResult refused = Finish(player, StopBound);
    other.reset();
    unlink(E2ePipePath().c_str());
    EXPECT_EQ(refused.exitStatus, 1) << refused.err;
    EXPECT_FALSE(notify->Next(0ms).has_value()) << "a player that cannot serve said it was ready";
}

} // namespace
