// follow-fanout: how one tick of a playing song's position reaches many followers at once. Holds
// FOLLOWERS connections to a player that plays a song (a stand-in started with the song options,
// say), each of which sends the follow request and reads its first record; then, over TICKS ticks
// (one a second), waits on all of them with epoll and notes when each record comes, by follower
// and by tick (the tick that the record's position text names, counted from the latest first
// record's). Each tick is due at one instant in the player's clock, a whole second after the one
// before: the first's is taken as the earliest (arrival - k s) over every arrival of tick k, and
// each arrival's lateness is counted from its tick's instant. Prints that lateness (median, p99,
// max over FOLLOWERS x TICKS arrivals), the spread within a tick (its last arrival less its first:
// median and max over the ticks) and, given the player's PID, its processor time per tick and per
// follower per tick (every thread's time on a processor, from /proc/PID/task/*/schedstat, in ns).
// A record's arrival is when the kernel queued it on the follower's socket (SO_TIMESTAMPNS, on the
// real-time clock, moved onto CLOCK_MONOTONIC by the clocks' difference as it is read), so that
// our reading of the others that came with it is not counted as lateness. It reports and never
// judges.
//
// With --song each follower sends the song request in place of the follow request, and each tick
// is a song message (its position's whole second) in place of a record.
//
// Usage: follow-fanout [--song] SOCKET-PATH FOLLOWERS TICKS [STANDIN-PID]
//        (FOLLOWERS 1 to 1000, TICKS 1 to 3600; the stand-in holds 256 followers at most and hangs
//        up on one more)
// Exit status: 0 after measuring; 1 when a follower is not served (no connection, no first record
// within 3 s, hung up on) or misses a tick (no record within 3 s of its last, or a second skipped);
// 2 for bad arguments (a socket path too long for a Unix address, a PID whose processor time cannot
// be read, among them).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "arguments.h"
#include "base/owned_fd.h"
#include "base/steady_time.h"
#include "base/unix_address.h"
#include "figures.h"
#include "player_wire.h"

namespace {

using std::chrono::seconds;

// How long a follower may go without a record, its first or a tick's, before it has missed one.
constexpr seconds RecordBound{3};
constexpr long MostFollowers = 1000; // leaves room under the usual 1024 descriptors
constexpr long MostTicks = 3600;

struct Follower {
    OwnedFd socket;
    long lastSecond = 0; // the second that its last record's position text names
    int ticksHeard = 0;
    SteadyTime lastHeard{};
};

struct Fanout {
    std::vector<Follower> followers;
    int ticks = 0;
    long firstSecond = 0; // the second before tick 1: the latest of the first records'
    // When each follower's record of each tick came: [follower * ticks + tick - 1].
    std::vector<SteadyTime> arrivals;
};

// The second that `text` names: "M:SS" or "H:MM:SS", ended by a NUL within `room` bytes; nothing
// when it is not such a text.
std::optional<long> SecondsOf(const char* text, std::size_t room) {
    long total = 0;
    long field = -1; // digits of the field being read; -1 before its first
    for (std::size_t at = 0; at < room; ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            if (field > 1000000)
                return std::nullopt;
            field = (field < 0 ? 0 : field * 10) + (c - '0');
        } else if ((c == ':' || c == '\0') && field >= 0) {
            total = total * 60 + field;
            if (c == '\0')
                return total;
            field = -1;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether the followers ask for the song message (--song) rather than the record.
bool songs = false;
// What a follower's first message and each tick can be at most.
constexpr std::size_t MessageRoom = std::max(PlayerRecordSize, MostSongMessageBytes);

// The second that a record's position text names, or a song message's position; nothing when
// `got` bytes are not one with a position.
std::optional<long> RecordSecond(const char* record, ssize_t got) {
    if (songs) {
        if (got < static_cast<ssize_t>(LeastSongMessageBytes) ||
            std::memcmp(record, SongMessageMark, SongMarkSize) != 0)
            return std::nullopt;
        std::uint64_t milliseconds = 0;
        for (std::size_t i = 0; i < 8; ++i)
            milliseconds |= std::uint64_t{static_cast<unsigned char>(record[SongPositionAt + i])}
                            << (8 * i);
        return static_cast<long>(milliseconds / 1000);
    }
    if (got != static_cast<ssize_t>(PlayerRecordSize))
        return std::nullopt;
    return SecondsOf(record + PositionTextAt, PositionTextRoom);
}

int Refuse(const char* what, long index, const char* path) {
    std::fprintf(stderr, "follow-fanout: follower %ld %s (%s): %s\n", index + 1, what, path,
                 std::strerror(errno));
    return 1;
}

// Connects a follower, sends the follow request and reads its first record; 0, or 1 with a line
// on stderr.
int StartFollower(const UnixAddress& address, const char* path, long index, Follower& follower) {
    follower.socket.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!follower.socket)
        return Refuse("has no socket", index, path);
    const int connection = follower.socket.get();
    const timeval bound{RecordBound.count(), 0};
    const int on = 1;
    if (setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0 ||
        setsockopt(connection, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
        connect(connection, address.get(), address.size) != 0)
        return Refuse("cannot connect", index, path);
    const char* request = songs ? SongRequestBytes : FollowRequestBytes;
    const std::size_t requestSize = songs ? SongRequestSize : FollowRequestSize;
    if (send(connection, request, requestSize, MSG_NOSIGNAL) != static_cast<ssize_t>(requestSize))
        return Refuse("cannot send the follow request", index, path);
    static char record[MessageRoom + 1];
    const ssize_t got = recv(connection, record, sizeof record, 0);
    if (got == 0 || (got < 0 && errno == ECONNRESET)) {
        std::fprintf(stderr,
                     "follow-fanout: follower %ld was hung up on before its first record (%s; the "
                     "stand-in holds 256 followers at most)\n",
                     index + 1, path);
        return 1;
    }
    if (got < 0)
        return Refuse("had no first record within 3 s", index, path);
    const std::optional<long> second = RecordSecond(record, got);
    if (!second) {
        std::fprintf(stderr,
                     "follow-fanout: follower %ld's first message (%zd bytes) is not a "
                     "record with a position\n",
                     index + 1, got);
        return 1;
    }
    follower.lastSecond = *second;
    follower.lastHeard = SteadyClock::now();
    return 0;
}

long long NanosecondsOf(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

struct Received {
    ssize_t got;       // recv(2)'s answer
    SteadyTime queued; // when the message was queued on the socket; when it was read if untold
};

// One message of at most `size` bytes, without waiting, with the time the kernel queued it.
Received ReceiveStamped(int socket, char* bytes, std::size_t size) {
    iovec part{bytes, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    Received received{recvmsg(socket, &message, MSG_DONTWAIT), SteadyClock::now()};
    timespec realNow{};
    if (received.got < 0 || clock_gettime(CLOCK_REALTIME, &realNow) != 0)
        return received;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
        received.queued -= std::chrono::nanoseconds(NanosecondsOf(realNow) - NanosecondsOf(stamp));
    }
    return received;
}

// Reads the record that is ready for follower `index`; 0, or 1 with a line on stderr when it is
// not the next tick's. `now` is when its wait ended.
int TakeRecord(Fanout& fanout, std::size_t index, SteadyTime now) {
    Follower& follower = fanout.followers[index];
    static char record[MessageRoom + 1];
    const Received received = ReceiveStamped(follower.socket.get(), record, sizeof record);
    const ssize_t got = received.got;
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    if (got <= 0) {
        std::fprintf(stderr, "follow-fanout: follower %zu was hung up on after second %ld\n",
                     index + 1, follower.lastSecond);
        return 1;
    }
    const std::optional<long> second = RecordSecond(record, got);
    if (!second) {
        std::fprintf(stderr,
                     "follow-fanout: follower %zu was sent %zd bytes that are not a record with "
                     "a position\n",
                     index + 1, got);
        return 1;
    }
    if (follower.ticksHeard == fanout.ticks)
        return 0; // done: the ticks after the last are not counted
    const long expected = follower.lastSecond + 1;
    follower.lastSecond = *second;
    follower.lastHeard = now;
    if (*second <= fanout.firstSecond)
        return 0; // a tick before the first counted, reaching a follower that came before it
    if (*second != expected) {
        std::fprintf(stderr,
                     "follow-fanout: follower %zu missed second %ld: its next record was for "
                     "second %ld\n",
                     index + 1, expected, *second);
        return 1;
    }
    const auto tick = static_cast<std::size_t>(*second - fanout.firstSecond);
    fanout.arrivals[index * static_cast<std::size_t>(fanout.ticks) + tick - 1] = received.queued;
    ++follower.ticksHeard;
    return 0;
}

// The soonest time by which a follower that still waits for ticks must have a record; 1 with a
// line on stderr when one has gone past it by `now`.
int NextDeadline(const Fanout& fanout, SteadyTime now, SteadyTime& deadline) {
    deadline = SteadyTime::max();
    for (std::size_t index = 0; index < fanout.followers.size(); ++index) {
        const Follower& follower = fanout.followers[index];
        if (follower.ticksHeard == fanout.ticks)
            continue;
        const SteadyTime due = follower.lastHeard + RecordBound;
        if (now >= due) {
            std::fprintf(stderr,
                         "follow-fanout: follower %zu missed a tick: no record within 3 s after "
                         "second %ld\n",
                         index + 1, follower.lastSecond);
            return 1;
        }
        deadline = std::min(deadline, due);
    }
    return 0;
}

bool AllHeard(const Fanout& fanout) {
    return std::all_of(fanout.followers.begin(), fanout.followers.end(),
                       [&fanout](const Follower& one) { return one.ticksHeard == fanout.ticks; });
}

// Waits on every follower until each has had every tick's record; 0, or 1 with a line on stderr.
int TakeTicks(Fanout& fanout) {
    const OwnedFd poller(epoll_create1(EPOLL_CLOEXEC));
    if (!poller) {
        std::fprintf(stderr, "follow-fanout: no epoll: %s\n", std::strerror(errno));
        return 1;
    }
    for (std::size_t index = 0; index < fanout.followers.size(); ++index) {
        epoll_event wanted{};
        wanted.events = EPOLLIN | EPOLLRDHUP;
        wanted.data.u64 = index;
        if (epoll_ctl(poller.get(), EPOLL_CTL_ADD, fanout.followers[index].socket.get(), &wanted) !=
            0) {
            std::fprintf(stderr, "follow-fanout: cannot wait on follower %zu: %s\n", index + 1,
                         std::strerror(errno));
            return 1;
        }
    }
    std::vector<epoll_event> ready(fanout.followers.size());
    SteadyTime deadline{};
    if (NextDeadline(fanout, SteadyClock::now(), deadline) != 0)
        return 1;
    while (!AllHeard(fanout)) {
        const int count = epoll_wait(poller.get(), ready.data(), static_cast<int>(ready.size()),
                                     MillisecondsUntil(deadline));
        const SteadyTime now = SteadyClock::now();
        if (count < 0 && errno != EINTR) {
            std::fprintf(stderr, "follow-fanout: cannot wait: %s\n", std::strerror(errno));
            return 1;
        }
        for (int at = 0; at < count; ++at)
            if (TakeRecord(fanout,
                           static_cast<std::size_t>(ready[static_cast<std::size_t>(at)].data.u64),
                           now) != 0)
                return 1;
        if (NextDeadline(fanout, now, deadline) != 0)
            return 1;
    }
    return 0;
}

double MicrosecondsBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

void PrintFigures(const Fanout& fanout, long long playerNs) {
    const std::size_t ticks = static_cast<std::size_t>(fanout.ticks);
    const std::size_t followers = fanout.followers.size();
    const auto arrival = [&](std::size_t follower, std::size_t tick) {
        return fanout.arrivals[follower * ticks + tick] - seconds(tick);
    };
    SteadyTime first = SteadyTime::max(); // the first tick's instant
    for (std::size_t follower = 0; follower < followers; ++follower)
        for (std::size_t tick = 0; tick < ticks; ++tick)
            first = std::min(first, arrival(follower, tick));
    std::vector<double> latenessUs;
    std::vector<double> spreadUs;
    latenessUs.reserve(followers * ticks);
    for (std::size_t tick = 0; tick < ticks; ++tick) {
        SteadyTime earliest = SteadyTime::max();
        SteadyTime latest = SteadyTime::min();
        for (std::size_t follower = 0; follower < followers; ++follower) {
            const SteadyTime came = arrival(follower, tick);
            latenessUs.push_back(MicrosecondsBetween(first, came));
            earliest = std::min(earliest, came);
            latest = std::max(latest, came);
        }
        spreadUs.push_back(MicrosecondsBetween(earliest, latest));
    }
    const SampleFigures lateness = SummarizeSamples(latenessUs);
    const SampleFigures spread = SummarizeSamples(spreadUs);
    std::printf("  %zu followers, %zu ticks\n", followers, ticks);
    std::printf("  lateness from the tick's instant   median %8.1f us   p99 %8.1f us   max %8.1f us"
                "   (%zu arrivals)\n",
                lateness.median, lateness.p99, lateness.max, followers * ticks);
    std::printf("  spread within a tick               median %8.1f us                    max "
                "%8.1f us   (%zu ticks)\n",
                spread.median, spread.max, ticks);
    if (playerNs >= 0) {
        const double perTickUs =
            static_cast<double>(playerNs) / 1000.0 / static_cast<double>(ticks);
        std::printf("  stand-in CPU %8.1f us a tick, %6.2f us a follower a tick\n", perTickUs,
                    perTickUs / static_cast<double>(followers));
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: follow-fanout [--song] SOCKET-PATH FOLLOWERS TICKS [STANDIN-PID]   "
                 "(FOLLOWERS 1-1000, TICKS 1-3600)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--song") == 0) {
        songs = true;
        --argc;
        ++argv;
    }
    if (argc < 4 || argc > 5)
        return Usage();
    const long followers = NumberIn(argv[2], 1, MostFollowers).value_or(0);
    const long ticks = NumberIn(argv[3], 1, MostTicks).value_or(0);
    const long pid = argc == 5 ? NumberIn(argv[4], 1, 1L << 30).value_or(0) : -1;
    if (argv[1][0] != '/' || followers == 0 || ticks == 0 || pid == 0)
        return Usage();
    const std::optional<UnixAddress> address = UnixAddressOf(argv[1]);
    if (!address) {
        std::fprintf(stderr, "follow-fanout: the socket path is too long for a Unix address: %s\n",
                     argv[1]);
        return 2;
    }
    if (pid > 0 && ProcessorNs(pid) < 0) {
        std::fprintf(stderr, "follow-fanout: cannot read the processor time of process %ld\n", pid);
        return 2;
    }

    Fanout fanout;
    fanout.ticks = static_cast<int>(ticks);
    fanout.followers.resize(static_cast<std::size_t>(followers));
    fanout.arrivals.resize(static_cast<std::size_t>(followers * ticks));
    for (long index = 0; index < followers; ++index) {
        Follower& follower = fanout.followers[static_cast<std::size_t>(index)];
        if (StartFollower(*address, argv[1], index, follower) != 0)
            return 1;
        fanout.firstSecond = std::max(fanout.firstSecond, follower.lastSecond);
    }
    const long long before = ProcessorNs(pid);
    if (TakeTicks(fanout) != 0)
        return 1;
    const long long after = ProcessorNs(pid);
    PrintFigures(fanout, before >= 0 && after >= 0 ? after - before : -1);
    return 0;
}
