#include "served_player.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <poll.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

const std::string Standin = STANDIN_PROGRAM;
const std::string Tool = TOOL_PROGRAM;

namespace {

constexpr auto StartBound = 5s;
constexpr auto ProbeBound = 5s;

// The number after `key` on its line of /proc/<pid>/status, in KiB.
long StatusField(const std::string& status, const std::string& key) {
    const std::size_t at = status.find("\n" + key + ":");
    if (at == std::string::npos)
        return -1;
    return std::strtol(status.c_str() + at + key.size() + 2, nullptr, 10);
}

int EntriesOf(const std::string& folder) {
    std::error_code failed;
    int entries = 0;
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed))
        ++entries;
    return failed ? -1 : entries;
}

using Clock = std::chrono::steady_clock;

// Every message until the peer closes; nothing when it has not closed by `timeout`. (The player
// never sends an empty message, which would read as the end.)
std::optional<std::vector<std::string>> ReceiveUntilClosed(int client,
                                                           std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<std::string> messages;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd waited{client, POLLIN, 0};
        const int ready = poll(&waited, 1, std::max(0, static_cast<int>(left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t size = recv(client, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (size <= 0)
            return size == 0 || errno == ECONNRESET ? std::optional(messages) : std::nullopt;
        std::string message(static_cast<std::size_t>(size), '\0');
        if (recv(client, message.data(), message.size(), MSG_DONTWAIT) != size)
            return std::nullopt;
        messages.push_back(std::move(message));
    }
}

} // namespace

std::vector<std::string> PlayedSong() {
    return {"--path",   "/music/a.flac", "--title",    "T",    "--artist", "A",
            "--length", "3:00",          "--position", "1:00", "--paused"};
}

std::string PlayedRecord() {
    std::string record(666, '\0');
    const auto place = [&record](std::size_t offset, std::string_view field) {
        std::copy(field.begin(), field.end(), record.begin() + static_cast<long>(offset));
    };
    place(0, "\\music\\a.flac");
    place(512, "T");
    place(544, "A");
    place(646, "3:00");
    place(656, "1:00");
    return record;
}

std::string PlayedLine() {
    return "-[ playing \"A: T\" (1:00/3:00)\r\n";
}

std::string IdleLine() {
    return "i'm not playing anything..\r\n";
}

void ClearPlayerPipe() {
    const std::string folder = E2ePipeFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder.substr(0, folder.rfind('/')), ignored);
    mkdir(folder.c_str(), 0700);
    unlink(E2ePipePath().c_str());
}

bool StartServedPlayer(Spawned& player) {
    ClearPlayerPipe();
    std::vector<std::string> argv{Standin};
    for (const std::string& argument : PlayedSong())
        argv.push_back(argument);
    player = Spawn(argv);
    return WaitForSocket(E2ePipePath(), StartBound, &player);
}

int ConnectWithin(std::chrono::milliseconds timeout) {
    const std::string path = E2ePipePath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool atOnce = timeout.count() <= 0;
    const int descriptor =
        socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (atOnce ? SOCK_NONBLOCK : 0), 0);
    if (descriptor < 0)
        return -1;
    // A blocking connect waits for room in the listener's queue as long as a send may wait.
    const timeval bound{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    if ((!atOnce && setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0) ||
        connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

std::optional<std::string> AskOnce(std::chrono::milliseconds timeout) {
    const int client = ConnectWithin(timeout);
    if (client < 0)
        return std::nullopt;
    std::optional<std::string> answer;
    if (SendMessage(client, RequestBytes()))
        answer = ReceiveMessage(client, timeout);
    close(client);
    return answer;
}

std::optional<std::vector<std::string>> AnswersToMessages(const std::vector<std::string>& messages,
                                                          std::chrono::milliseconds timeout) {
    const int client = ConnectWithin(timeout);
    if (client < 0)
        return std::nullopt;
    bool sent = true;
    for (const std::string& message : messages)
        sent = sent && SendMessage(client, message);
    std::optional<std::vector<std::string>> answers;
    if (sent && shutdown(client, SHUT_WR) == 0)
        answers = ReceiveUntilClosed(client, timeout);
    close(client);
    return answers;
}

std::optional<ProcessUsage> UsageWhileServingAProbe(pid_t player) {
    const int probe = ConnectWithin(ProbeBound);
    if (probe < 0)
        return std::nullopt;
    std::optional<ProcessUsage> usage;
    if (SendMessage(probe, RequestBytes()) && ReceiveMessage(probe, ProbeBound) == PlayedRecord()) {
        const std::string process = "/proc/" + std::to_string(player);
        std::ifstream file(process + "/status");
        const std::string status((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
        usage = ProcessUsage{EntriesOf(process + "/fd"), StatusField(status, "VmRSS"),
                             StatusField(status, "VmSize")};
    }
    close(probe);
    return usage;
}
