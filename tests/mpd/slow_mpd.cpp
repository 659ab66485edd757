#include "slow_mpd.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/scratch_folder.h"

namespace {

const char* AnswerTo(const std::string& command) {
    if (command == "status")
        return "state: pause\nsong: 0\nelapsed: 12.500\nduration: 30.000\nOK\n";
    if (command == "currentsong")
        return "file: music/slow song.flac\nTitle: Title\nArtist: Artist\nduration: 30.000\nOK\n";
    return "OK\n";
}

// One client: the welcome, then each command's answer after the pause, until it hangs up.
void ServeSlowly(int client, std::chrono::milliseconds pause) {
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
            std::this_thread::sleep_for(pause);
            const std::string answer = AnswerTo(command);
            if (send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
                return;
        }
    }
}

} // namespace

bool StartSlowMpd(SlowMpd& mpd, std::chrono::milliseconds pause) {
    mpd.folder = MakeScratchFolder("slow-mpd");
    if (mpd.folder.empty())
        return false;
    mpd.socketPath = mpd.folder + "/socket";
    mpd.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (mpd.listener < 0 || mpd.socketPath.size() >= sizeof address.sun_path)
        return false;
    mpd.socketPath.copy(address.sun_path, mpd.socketPath.size());
    if (bind(mpd.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(mpd.listener, 4) != 0)
        return false;
    const int listener = mpd.listener;
    mpd.server = std::thread([listener, pause] {
        pollfd waited{listener, POLLIN, 0};
        if (poll(&waited, 1, 5000) <= 0)
            return;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ServeSlowly(client, pause);
        close(client);
    });
    return true;
}

void StopSlowMpd(SlowMpd& mpd) {
    if (mpd.server.joinable())
        mpd.server.join();
    if (mpd.listener >= 0)
        close(mpd.listener);
    mpd.listener = -1;
    RemoveScratchFolder(mpd.folder);
    mpd.folder.clear();
}
