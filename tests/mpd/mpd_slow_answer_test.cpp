// The bridge against an MPD that takes its time: a scripted peer on a Unix socket that answers
// each command after a pause. Every answer within the request's bound must be waited for, not
// only the first one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "standin/mpd_source.h"

namespace {

using namespace std::chrono_literals;

// Long enough that a timeout cut to a millisecond shows, short enough for the 1 s bound.
constexpr auto AnswerPause = 60ms;

const char* AnswerTo(const std::string& command) {
    if (command == "status")
        return "state: pause\nsong: 0\nelapsed: 12.500\nduration: 30.000\nOK\n";
    if (command == "currentsong")
        return "file: music/slow song.flac\nTitle: Title\nArtist: Artist\nduration: 30.000\nOK\n";
    return "OK\n";
}

// One client: the welcome, then each command's answer after the pause, until it hangs up.
void ServeSlowly(int client) {
    const std::string welcome = "OK MPD 0.23.5\n";
    if (send(client, welcome.data(), welcome.size(), MSG_NOSIGNAL) < 0)
        return;
    std::string pending;
    for (;;) {
        pollfd waited{client, POLLIN, 0};
        if (poll(&waited, 1, 3000) <= 0)
            return;
        char chunk[512];
        const ssize_t got = recv(client, chunk, sizeof chunk, 0);
        if (got <= 0)
            return;
        pending.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::this_thread::sleep_for(AnswerPause);
            const std::string answer = AnswerTo(command);
            if (send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
                return;
        }
    }
}

class SlowMpd : public testing::Test {
  protected:
    void SetUp() override {
        char made[] = "/tmp/slow-mpd-XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        folder = made;
        socketPath = folder + "/socket";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        socketPath.copy(address.sun_path, socketPath.size());
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        server = std::thread([this] {
            pollfd waited{listener, POLLIN, 0};
            if (poll(&waited, 1, 5000) <= 0)
                return;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            ServeSlowly(client);
            close(client);
        });
    }

    void TearDown() override {
        bridge.connection.reset(); // hangs up, so the peer's thread ends
        if (server.joinable())
            server.join();
        if (listener >= 0)
            close(listener);
        unlink(socketPath.c_str());
        rmdir(folder.c_str());
    }

    std::string folder;
    std::string socketPath;
    int listener = -1;
    std::thread server;
    MpdBridge bridge;
};

TEST_F(SlowMpd, EachAnswerWithinTheBoundIsWaitedFor) {
    bridge.address = MpdAddress{socketPath, 0};
    std::string warnings;
    bridge.warn = [&warnings](const std::string& line) { warnings += line + "\n"; };

    const auto asked = std::chrono::steady_clock::now();
    const SongReport report = MpdSongNow(bridge);
    const auto took = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ(warnings, "");
    EXPECT_EQ(report.path, "music/slow song.flac");
    EXPECT_EQ(report.title, "Title");
    EXPECT_EQ(report.artist, "Artist");
    EXPECT_EQ(report.lengthText, "0:30");
    EXPECT_EQ(report.positionText, "0:12");
    // The status and the song: two pauses, both well inside the tool's 2 s.
    EXPECT_GE(took, 2 * AnswerPause);
    EXPECT_LT(took, 2s);
}

} // namespace
