// standin-latency: how fast a player answers the status request, as the tool sees it. Times
// REQUESTS requests each on a connection of its own (connect, request, record, close: what one
// run of the tool does), then REQUESTS requests on one connection, and prints the median and the
// 99th percentile of each; given the player's PID, also the processor time the player spent on
// them, per request (every thread's time on a processor, in ns: ProcessorNs).
//
// Usage: standin-latency SOCKET-PATH [REQUESTS [PLAYER-PID]]   (default 10000)
// Exit status: 0 after measuring; 1 when a request goes unanswered; 2 for bad arguments (a socket
// path too long for a Unix address among them).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/steady_time.h"
#include "base/unix_address.h"
#include "figures.h"
#include "player_wire.h"

namespace {

// Requests before the timed ones, so that the first connections' set-up is not counted.
constexpr int WarmUpRequests = 100;

// A connection whose reads give up after two seconds, so that a silent player cannot hang us.
int Connect(const UnixAddress& address) {
    const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return -1;
    const timeval bound{2, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (connect(connection, address.get(), address.size) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

bool AskOnce(int connection) {
    char record[PlayerRecordSize + 1];
    if (send(connection, RawInfoRequestBytes, RawInfoRequestSize, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(RawInfoRequestSize))
        return false;
    return recv(connection, record, sizeof record, 0) == static_cast<ssize_t>(PlayerRecordSize);
}

bool AskOnOwnConnection(const UnixAddress& address) {
    const int connection = Connect(address);
    if (connection < 0)
        return false;
    const bool answered = AskOnce(connection);
    close(connection);
    return answered;
}

// Times `count` calls of `ask`; false when one goes unanswered. The player's processor time over
// them goes to `playerNs` (-1 when unknown).
template <typename Ask>
bool TimeRequests(int count, Ask ask, std::vector<double>& samplesUs, long pid,
                  long long& playerNs) {
    for (int i = 0; i < WarmUpRequests; ++i)
        if (!ask())
            return false;
    const long long before = ProcessorNs(pid);
    samplesUs.clear();
    samplesUs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const SteadyTime start = SteadyClock::now();
        if (!ask())
            return false;
        const std::chrono::duration<double, std::micro> taken = SteadyClock::now() - start;
        samplesUs.push_back(taken.count());
    }
    const long long after = ProcessorNs(pid);
    playerNs = before >= 0 && after >= 0 ? after - before : -1;
    return true;
}

void PrintLine(const char* how, int count, const SampleFigures& result, long long playerNs) {
    std::printf("  %-28s median %7.1f us   p99 %7.1f us   (%d requests)", how, result.median,
                result.p99, count);
    if (playerNs >= 0)
        std::printf("   player CPU %6.1f us a request",
                    static_cast<double>(playerNs) / 1000.0 / count);
    std::printf("\n");
}

long PlayerPid(int argc, char** argv) {
    if (argc < 4)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(argv[3], &end, 10);
    return end != argv[3] && *end == '\0' && pid > 0 ? pid : -1;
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
    const long pid = PlayerPid(argc, argv);
    if (argc < 2 || argc > 4 || count == 0 || pid < 0 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: standin-latency SOCKET-PATH [REQUESTS [PLAYER-PID]]\n");
        return 2;
    }
    const std::optional<UnixAddress> found = UnixAddressOf(argv[1]);
    if (!found) {
        std::fprintf(stderr,
                     "standin-latency: the socket path is too long for a Unix address: %s\n",
                     argv[1]);
        return 2;
    }
    const UnixAddress& address = *found;
    std::vector<double> samplesUs;
    long long playerNs = -1;

    if (!TimeRequests(
            count, [&address] { return AskOnOwnConnection(address); }, samplesUs, pid, playerNs)) {
        std::fprintf(stderr, "standin-latency: no answer on %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    PrintLine("one connection per request", count, SummarizeSamples(samplesUs), playerNs);

    const int connection = Connect(address);
    const bool answered =
        connection >= 0 &&
        TimeRequests(
            count, [connection] { return AskOnce(connection); }, samplesUs, pid, playerNs);
    if (connection >= 0)
        close(connection);
    if (!answered) {
        std::fprintf(stderr, "standin-latency: no answer on one connection to %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    PrintLine("all on one connection", count, SummarizeSamples(samplesUs), playerNs);
    return 0;
}
