// standin-latency: how fast a player answers the status request, as the tool sees it. Times
// REQUESTS requests each on a connection of its own (connect, request, record, close: what one
// run of the tool does), then REQUESTS requests on one connection, and prints the median and the
// 99th percentile of each; given the player's process id, also the processor time it spent per
// request in each pass (user and system, from /proc: to the clock tick).
//
// Usage: standin-latency SOCKET-PATH [REQUESTS [PLAYER-PID]]   (default 10000)
// Exit status: 0 after measuring; 1 when a request goes unanswered; 2 for bad arguments.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char Request[] = "*rawinfo\n\r";
constexpr std::size_t RequestSize = sizeof Request - 1;
constexpr std::size_t RecordSize = 666;
// Requests before the timed ones, so that the first connections' set-up is not counted.
constexpr int WarmUpRequests = 100;

sockaddr_un PipeAddress(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

// A connection whose reads give up after two seconds, so that a silent player cannot hang us.
int Connect(const sockaddr_un& address) {
    const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return -1;
    const timeval bound{2, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

bool AskOnce(int connection) {
    char record[RecordSize + 1];
    if (send(connection, Request, RequestSize, MSG_NOSIGNAL) != static_cast<ssize_t>(RequestSize))
        return false;
    return recv(connection, record, sizeof record, 0) == static_cast<ssize_t>(RecordSize);
}

bool AskOnOwnConnection(const sockaddr_un& address) {
    const int connection = Connect(address);
    if (connection < 0)
        return false;
    const bool answered = AskOnce(connection);
    close(connection);
    return answered;
}

struct Percentiles {
    double medianUs;
    double p99Us;
};

Percentiles Summarize(std::vector<double>& samplesUs) {
    std::sort(samplesUs.begin(), samplesUs.end());
    const auto at = [&samplesUs](double fraction) {
        const auto index =
            static_cast<std::size_t>(fraction * static_cast<double>(samplesUs.size() - 1));
        return samplesUs[index];
    };
    return {at(0.5), at(0.99)};
}

// Times `count` calls of `ask`; false when one goes unanswered.
template <typename Ask> bool TimeRequests(int count, Ask ask, std::vector<double>& samplesUs) {
    for (int i = 0; i < WarmUpRequests; ++i)
        if (!ask())
            return false;
    samplesUs.clear();
    samplesUs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        if (!ask())
            return false;
        const std::chrono::duration<double, std::micro> taken = Clock::now() - start;
        samplesUs.push_back(taken.count());
    }
    return true;
}

// The processor time the process has spent so far, user and system, in seconds; negative when
// it cannot be read.
double ProcessorSeconds(const char* pid) {
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    // After the name: state, then fields 4 to 13, then utime and stime (fields 14 and 15).
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (std::sscanf(text.c_str() + end + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void PrintLine(const char* how, int count, const Percentiles& result, double cpuUs) {
    std::printf("  %-28s median %7.1f us   p99 %7.1f us   (%d requests)", how, result.medianUs,
                result.p99Us, count);
    if (cpuUs >= 0)
        std::printf("   player CPU %6.1f us/request", cpuUs);
    std::printf("\n");
}

int RequestCount(int argc, char** argv) {
    if (argc < 3)
        return 10000;
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    return end != argv[2] && *end == '\0' && count > 0 && count <= 10000000
               ? static_cast<int>(count)
               : 0;
}

} // namespace

int main(int argc, char** argv) {
    const int count = RequestCount(argc, argv);
    if (argc < 2 || argc > 4 || count == 0 || argv[1][0] != '/' ||
        std::strlen(argv[1]) >= sizeof sockaddr_un{}.sun_path) {
        std::fprintf(stderr, "usage: standin-latency SOCKET-PATH [REQUESTS [PLAYER-PID]]\n");
        return 2;
    }
    const sockaddr_un address = PipeAddress(argv[1]);
    std::vector<double> samplesUs;
    // The player's processor time per request over the pass, warm-up included.
    const char* player = argc == 4 ? argv[3] : nullptr;
    double cpuBefore = player ? ProcessorSeconds(player) : -1;
    const auto cpuPerRequest = [&] {
        const double now = player ? ProcessorSeconds(player) : -1;
        const double perRequest =
            cpuBefore < 0 || now < 0 ? -1 : (now - cpuBefore) * 1e6 / (count + WarmUpRequests);
        cpuBefore = now;
        return perRequest;
    };

    if (!TimeRequests(
            count, [&address] { return AskOnOwnConnection(address); }, samplesUs)) {
        std::fprintf(stderr, "standin-latency: no answer on %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    PrintLine("one connection per request", count, Summarize(samplesUs), cpuPerRequest());

    const int connection = Connect(address);
    const bool answered =
        connection >= 0 && TimeRequests(
                               count, [connection] { return AskOnce(connection); }, samplesUs);
    if (connection >= 0)
        close(connection);
    if (!answered) {
        std::fprintf(stderr, "standin-latency: no answer on one connection to %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    PrintLine("all on one connection", count, Summarize(samplesUs), cpuPerRequest());
    return 0;
}
