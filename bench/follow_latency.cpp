// follow-latency: how soon a player's news becomes the follower's line. Starts FOLLOW-PROGRAM
// (nowplaying-follow, or its end-to-end copy) as a child with its stdout on a pipe, waits for its
// first line to show the player's song, then changes the song CHANGES times, each time waiting
// for the line that shows the new title; the time from just before the change to that line is one
// sample. Prints the median, the 99th percentile and the maximum and, per change, the processor
// time of the follower and, given its PID, of the stand-in (every thread's time on a processor,
// from /proc/PID/task/*/schedstat, in ns, over the timed changes). It reports and never judges.
//
// Two players:
//   mpris  a scripted MPRIS player on the bus that DBUS_SESSION_BUS_ADDRESS names (the bench's
//          own, where `wavo-standin --mpris` follows it), served by sd-bus itself: a change sets
//          the title ("Song 1", "Song 2", ...) and emits PropertiesChanged for Metadata. It is
//          Paused, so that no position ticks come in between.
//   mpd    a real MPD, followed by `wavo-standin --mpd`, whose queue holds two songs with different
//          titles (plain, at most 31 bytes); a change is `play 1` or `play 0`, in turn, through
//          libmpdclient, timed twice: from the command sent, which includes MPD's own work on it,
//          and from MPD's news of it, as a connection of our own in `idle` hears it when the
//          stand-in's does. Lines of the old song's ticks in between are passed over.
//
// Usage: follow-latency mpris FOLLOW-PROGRAM CHANGES [STANDIN-PID]
//        follow-latency mpd FOLLOW-PROGRAM CHANGES MPD-HOST MPD-PORT [STANDIN-PID]
//        (CHANGES 1 to 1000000; MPD-HOST a numeric address, or MPD's socket path with port 0)
// Exit status: 0 after measuring; 1 when a line does not come within 5 s of its change, the bus or
// MPD cannot be reached or fails, the follower dies or does not end cleanly on SIGTERM; 2 for bad
// arguments (a follower that cannot be started, a PID whose processor time cannot be read, no
// DBUS_SESSION_BUS_ADDRESS for mpris, among them).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <mpd/client.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include "arguments.h"
#include "base/owned_fd.h"
#include "base/steady_time.h"
#include "figures.h"

extern char** environ;

namespace {

using std::chrono::seconds;

// How long a line may take after its change, and the follower its exit after SIGTERM.
constexpr seconds LineBound{5};
constexpr long MostChanges = 1000000;

constexpr char BenchPlayerName[] = "org.mpris.MediaPlayer2.bench";
constexpr char PlayerPath[] = "/org/mpris/MediaPlayer2";
constexpr char BenchArtist[] = "Bench Band";
constexpr std::int64_t BenchLengthUs = 200'000'000; // 3:20

// The follower: our child, its stdout the pipe we read its lines from.
struct FollowerChild {
    pid_t pid = -1;
    OwnedFd exited; // its pidfd, readable once it has ended
    OwnedFd lines;
    std::string partial; // the start of a line not yet ended
};

FollowerChild follower;

// Ends the follower and waits for it (bounded): true when it exited with 0; else, when `tell`,
// says how it ended.
bool StopFollower(bool tell);

[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...) {
    std::fputs("follow-latency: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    if (follower.pid > 0)
        StopFollower(false); // the failure's line is the one said
    std::exit(1);
}

int Usage() {
    std::fprintf(stderr, "usage: follow-latency mpris FOLLOW-PROGRAM CHANGES [STANDIN-PID] | mpd "
                         "FOLLOW-PROGRAM CHANGES MPD-HOST MPD-PORT [STANDIN-PID]\n");
    return 2;
}

std::string DescribeEnd(int status) {
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(status);
}

// The follower with its stdout on a pipe; its stdin and stderr are ours.
bool StartFollower(const char* program) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    OwnedFd readEnd(ends[0]);
    OwnedFd writeEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    char* arguments[] = {const_cast<char*>(program), nullptr};
    const int error = posix_spawn(&follower.pid, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        follower.pid = -1;
        errno = error;
        return false;
    }
    fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    follower.lines = std::move(readEnd);
    // Through syscall(2): this C library's <sys/pidfd.h> declares no C linkage for C++.
    follower.exited.reset(static_cast<int>(syscall(SYS_pidfd_open, follower.pid, 0)));
    if (!follower.exited) {
        const int opened = errno;
        kill(follower.pid, SIGKILL);
        waitpid(follower.pid, nullptr, 0);
        follower.pid = -1;
        errno = opened;
        return false;
    }
    return true;
}

// The follower's status once it has ended, by `due` at the latest (its output read and dropped
// meanwhile, so that it never blocks on a full pipe); nothing when it is still running then.
std::optional<int> AwaitEnd(SteadyTime due) {
    bool outputOpen = true;
    char bytes[4096];
    for (;;) {
        pollfd waited[2] = {{follower.exited.get(), POLLIN, 0},
                            {outputOpen ? follower.lines.get() : -1, POLLIN, 0}};
        const int ready = poll(waited, 2, MillisecondsUntil(due));
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (waited[0].revents != 0) {
            int status = 0;
            if (waitpid(follower.pid, &status, 0) != follower.pid)
                return std::nullopt;
            follower.pid = -1;
            return status;
        }
        if (waited[1].revents != 0) {
            const ssize_t got = read(follower.lines.get(), bytes, sizeof bytes);
            outputOpen = got != 0 && (got > 0 || errno == EAGAIN || errno == EINTR);
        }
        if (ready == 0 || SteadyClock::now() >= due)
            return std::nullopt;
    }
}

// The follower's output has ended: says how the follower ended.
[[noreturn]] void FollowerDied() {
    const std::optional<int> status = AwaitEnd(SteadyClock::now() + LineBound);
    if (!status)
        Fail("the follower closed its output");
    Fail("the follower %s before its line came", DescribeEnd(*status).c_str());
}

bool StopFollower(bool tell) {
    kill(follower.pid, SIGTERM);
    const std::optional<int> status = AwaitEnd(SteadyClock::now() + LineBound);
    if (!status) {
        if (tell)
            std::fprintf(stderr,
                         "follow-latency: the follower did not end within 5 s of SIGTERM\n");
        kill(follower.pid, SIGKILL);
        waitpid(follower.pid, nullptr, 0);
        follower.pid = -1;
        return false;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        if (tell)
            std::fprintf(stderr, "follow-latency: the follower %s on SIGTERM\n",
                         DescribeEnd(*status).c_str());
        return false;
    }
    return true;
}

// Whether the line shows `title`: whole, as the song's name or after its artist's ": ".
bool ShowsTitle(const std::string& line, const std::string& title) {
    const std::string alone = "\"" + title + "\"";
    const std::string beside = ": " + title + "\"";
    return line.find(alone) != std::string::npos || line.find(beside) != std::string::npos;
}

// Reads what the follower printed; true once a line shows `title`. What follows that line in the
// same read is of this change too and is dropped, save an unended line's start.
bool ReadLinesFor(const std::string& title) {
    char bytes[4096];
    for (;;) {
        const ssize_t got = read(follower.lines.get(), bytes, sizeof bytes);
        if (got == 0)
            FollowerDied();
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return false;
            Fail("cannot read the follower's output: %s", std::strerror(errno));
        }
        follower.partial.append(bytes, static_cast<std::size_t>(got));
        bool shown = false;
        std::size_t start = 0;
        for (std::size_t end; (end = follower.partial.find('\n', start)) != std::string::npos;
             start = end + 1)
            shown = shown || ShowsTitle(follower.partial.substr(start, end - start), title);
        follower.partial.erase(0, start);
        if (shown)
            return true;
    }
}

// Handles every bus message there is; the stand-in's calls are answered by sd-bus itself.
void ProcessBus(sd_bus* bus) {
    int processed = 0;
    while ((processed = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (processed < 0)
        Fail("the bus failed: %s", std::strerror(-processed));
}

// The time-out for poll(2) until `due`, or sooner when the bus wants a wake.
int WaitMs(sd_bus* bus, SteadyTime due) {
    const SteadyTime now = SteadyClock::now();
    int wait = MillisecondsUntil(due, now);
    std::uint64_t busWake = 0;
    if (bus && sd_bus_get_timeout(bus, &busWake) >= 0 && busWake != UINT64_MAX) {
        timespec clock{};
        clock_gettime(CLOCK_MONOTONIC, &clock);
        const auto nowUs = static_cast<std::uint64_t>(clock.tv_sec) * 1000000u +
                           static_cast<std::uint64_t>(clock.tv_nsec) / 1000u;
        const std::uint64_t leftMs = busWake > nowUs ? (busWake - nowUs + 999) / 1000 : 0;
        wait = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(wait), leftMs));
    }
    return wait;
}

// MPD's news as a client of its own hears it: a connection in `idle`, whose answer is timed.
struct News {
    int descriptor = -1; // -1: not heard
    SteadyTime heardAt{};
};

// Waits for the follower's line that shows `title`, serving the bus (when there is one) meanwhile:
// the stand-in asks the player while the line is on its way. With `news`, also notes when its
// descriptor becomes readable, and waits for that too. Gives the time the line was read.
SteadyTime AwaitLine(const std::string& title, sd_bus* bus, News* news = nullptr) {
    const SteadyTime due = SteadyClock::now() + LineBound;
    std::optional<SteadyTime> lineAt;
    bool heard = !news;
    for (;;) {
        if (bus)
            ProcessBus(bus);
        pollfd waited[3] = {{lineAt ? -1 : follower.lines.get(), POLLIN, 0},
                            {-1, 0, 0},
                            {heard ? -1 : news->descriptor, POLLIN, 0}};
        if (bus)
            waited[1] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
        const int ready = poll(waited, 3, WaitMs(bus, due));
        if (ready < 0 && errno != EINTR)
            Fail("cannot wait for the follower: %s", std::strerror(errno));
        if (waited[2].revents != 0) {
            news->heardAt = SteadyClock::now();
            heard = true;
        }
        if (waited[0].revents != 0 && ReadLinesFor(title))
            lineAt = SteadyClock::now();
        if (lineAt && heard)
            return *lineAt;
        if (SteadyClock::now() >= due)
            Fail("no line showing \"%s\" came within 5 s", title.c_str());
    }
}

struct Figures {
    std::vector<double> samplesUs;
    std::vector<double> fromNewsUs; // MPD's: from its news to the line
    long long standinNs = -1;       // over the timed changes; -1 when not measured
    long long followerNs = -1;      // likewise
};

// Each change's sample, with both sides' processor time over them all; `change(i)` makes change i
// (from 1) and gives the title its line must show.
template <typename Change>
Figures TimeChanges(long count, long standinPid, sd_bus* bus, Change change, News* news = nullptr) {
    Figures figures;
    figures.samplesUs.reserve(static_cast<std::size_t>(count));
    const long long standinBefore = ProcessorNs(standinPid);
    const long long followerBefore = ProcessorNs(follower.pid);
    for (long i = 1; i <= count; ++i) {
        SteadyTime start{};
        const std::string title = change(i, start);
        const SteadyTime lineAt = AwaitLine(title, bus, news);
        figures.samplesUs.push_back(ElapsedUs(start, lineAt));
        if (news)
            figures.fromNewsUs.push_back(ElapsedUs(news->heardAt, lineAt));
    }
    const long long standinAfter = ProcessorNs(standinPid);
    const long long followerAfter = ProcessorNs(follower.pid);
    if (standinBefore >= 0 && standinAfter >= 0)
        figures.standinNs = standinAfter - standinBefore;
    if (followerBefore >= 0 && followerAfter >= 0)
        figures.followerNs = followerAfter - followerBefore;
    return figures;
}

void ReportSamples(const char* what, std::vector<double>& samples) {
    const SampleFigures figures = SummarizeSamples(samples);
    std::printf("  %s: median %.0f us, p99 %.0f us, max %.0f us (%zu song changes)\n", what,
                figures.median, figures.p99, figures.max, samples.size());
}

void Report(Figures& figures, const char* what) {
    ReportSamples(what, figures.samplesUs);
    if (!figures.fromNewsUs.empty())
        ReportSamples("MPD's news to line", figures.fromNewsUs);
    const auto count = static_cast<double>(figures.samplesUs.size());
    std::printf("  processor per line:");
    if (figures.standinNs >= 0)
        std::printf(" stand-in %.1f us,", static_cast<double>(figures.standinNs) / 1000.0 / count);
    if (figures.followerNs >= 0)
        std::printf(" follower %.1f us", static_cast<double>(figures.followerNs) / 1000.0 / count);
    else
        std::printf(" follower unknown");
    std::printf("\n");
}

// The scripted MPRIS player: its song's title and track; the rest stands still.
struct ScriptedPlayer {
    std::string title = "Song 0";
    std::string trackId = "/org/mpris/MediaPlayer2/bench/track/0";
};

int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "follow-latency");
}

int GetPlaybackStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                      sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "Paused");
}

int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                void* userdata, sd_bus_error*) {
    const auto* player = static_cast<const ScriptedPlayer*>(userdata);
    return sd_bus_message_append(reply, "a{sv}", 4, "xesam:title", "s", player->title.c_str(),
                                 "xesam:artist", "as", 1, BenchArtist, "mpris:length", "x",
                                 BenchLengthUs, "mpris:trackid", "o", player->trackId.c_str());
}

int GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "x", std::int64_t{1'000'000});
}

int GetRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
            sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

const sd_bus_vtable RootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable PlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetPlaybackStatus, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
    SD_BUS_PROPERTY("Rate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

// On the bench's bus, the player served under its name; the bus unreachable fails.
sd_bus* ServePlayer(ScriptedPlayer& player) {
    sd_bus* bus = nullptr;
    int made = sd_bus_open_user(&bus);
    if (made < 0)
        Fail("cannot reach the bus %s: %s", std::getenv("DBUS_SESSION_BUS_ADDRESS"),
             std::strerror(-made));
    if ((made = sd_bus_add_object_vtable(bus, nullptr, PlayerPath, "org.mpris.MediaPlayer2",
                                         RootVtable, &player)) < 0 ||
        (made = sd_bus_add_object_vtable(bus, nullptr, PlayerPath, "org.mpris.MediaPlayer2.Player",
                                         PlayerVtable, &player)) < 0)
        Fail("cannot serve %s: %s", PlayerPath, std::strerror(-made));
    if ((made = sd_bus_request_name(bus, BenchPlayerName, 0)) < 0)
        Fail("cannot take the name %s on the bus: %s", BenchPlayerName, std::strerror(-made));
    return bus;
}

int RunMpris(const char* program, long changes, long standinPid) {
    ScriptedPlayer player;
    sd_bus* bus = ServePlayer(player);
    if (!StartFollower(program)) {
        std::fprintf(stderr, "follow-latency: cannot start %s: %s\n", program,
                     std::strerror(errno));
        return 2;
    }
    AwaitLine(player.title, bus);
    Figures figures = TimeChanges(changes, standinPid, bus, [&](long i, SteadyTime& start) {
        player.title = "Song " + std::to_string(i);
        player.trackId = "/org/mpris/MediaPlayer2/bench/track/" + std::to_string(i);
        start = SteadyClock::now();
        const int emitted = sd_bus_emit_properties_changed(
            bus, PlayerPath, "org.mpris.MediaPlayer2.Player", "Metadata", nullptr);
        if (emitted < 0)
            Fail("cannot tell the change on the bus: %s", std::strerror(-emitted));
        return player.title;
    });
    const bool stopped = StopFollower(true);
    std::printf("follow-latency: scripted MPRIS player %s, Paused, a new title each change\n",
                BenchPlayerName);
    Report(figures, "news to line");
    sd_bus_flush_close_unref(bus);
    return stopped ? 0 : 1;
}

void FailOnMpd(mpd_connection* mpd, const char* doing) {
    if (mpd_connection_get_error(mpd) != MPD_ERROR_SUCCESS)
        Fail("MPD failed %s: %s", doing, mpd_connection_get_error_message(mpd));
}

// The title of the song at `position` in MPD's queue; empty when there is none.
std::string QueueTitle(mpd_connection* mpd, unsigned position) {
    mpd_song* song = mpd_run_get_queue_song_pos(mpd, position);
    FailOnMpd(mpd, "to give its queue");
    if (!song)
        return {};
    const char* title = mpd_song_get_tag(song, MPD_TAG_TITLE, 0);
    std::string text = title ? title : "";
    mpd_song_free(song);
    return text;
}

int RunMpd(const char* program, long changes, const char* host, unsigned port, long standinPid) {
    mpd_connection* mpd =
        mpd_connection_new(host, port, static_cast<unsigned>(LineBound.count() * 1000));
    if (!mpd)
        Fail("out of memory");
    if (mpd_connection_get_error(mpd) != MPD_ERROR_SUCCESS)
        Fail("cannot reach MPD at %s: %s", host, mpd_connection_get_error_message(mpd));
    const std::string titles[2] = {QueueTitle(mpd, 0), QueueTitle(mpd, 1)};
    if (titles[0].empty() || titles[1].empty() || titles[0] == titles[1])
        Fail("MPD's queue must hold two songs with titles that differ, at 0 and 1");
    mpd_run_play_pos(mpd, 0);
    FailOnMpd(mpd, "to play");
    if (!StartFollower(program)) {
        std::fprintf(stderr, "follow-latency: cannot start %s: %s\n", program,
                     std::strerror(errno));
        return 2;
    }
    AwaitLine(titles[0], nullptr);
    // A connection of our own in `idle` hears MPD's news of each change when the stand-in does.
    mpd_connection* listener =
        mpd_connection_new(host, port, static_cast<unsigned>(LineBound.count() * 1000));
    if (!listener || mpd_connection_get_error(listener) != MPD_ERROR_SUCCESS)
        Fail("cannot reach MPD at %s a second time", host);
    News news{mpd_connection_get_fd(listener), {}};
    bool listening = false;
    Figures figures = TimeChanges(
        changes, standinPid, nullptr,
        [&](long i, SteadyTime& start) {
            // The play sent last is answered by now: its line came.
            if (listening && !mpd_response_finish(mpd))
                FailOnMpd(mpd, "to play");
            if (listening && !mpd_recv_idle(listener, false))
                FailOnMpd(listener, "to tell its news");
            // News that came since, of the last change, is taken first: an idle ended at once.
            if (!mpd_send_idle_mask(listener, MPD_IDLE_PLAYER) || !mpd_send_noidle(listener))
                FailOnMpd(listener, "to take its news");
            mpd_recv_idle(listener, false);
            FailOnMpd(listener, "to take its news");
            if (!mpd_send_idle_mask(listener, MPD_IDLE_PLAYER))
                FailOnMpd(listener, "to wait for news");
            listening = true;
            const auto position = static_cast<unsigned>(i % 2);
            start = SteadyClock::now();
            // Not waited for: its news is timed while MPD answers it.
            if (!mpd_send_play_pos(mpd, position))
                FailOnMpd(mpd, "to play");
            return titles[position];
        },
        &news);
    if (!mpd_response_finish(mpd))
        FailOnMpd(mpd, "to play");
    mpd_connection_free(listener);
    const bool stopped = StopFollower(true);
    std::printf("follow-latency: MPD at %s, play 1 and play 0 in turn\n", host);
    Report(figures, "play sent to line");
    std::printf("  (through MPD: each figure includes MPD's own work on its play command)\n");
    mpd_connection_free(mpd);
    return stopped ? 0 : 1;
}

// MPD's host as the bench takes it: a numeric address or a socket path, so that nothing is looked
// up by name.
bool IsNumericOrSocket(const char* host) {
    unsigned char address[sizeof(in6_addr)];
    return host[0] == '/' || inet_pton(AF_INET, host, address) == 1 ||
           inet_pton(AF_INET6, host, address) == 1;
}

// The stand-in's PID when given: 0 when not, -1 when it is not a process whose time can be read.
long StandinPid(int argc, char** argv, int at) {
    if (argc <= at)
        return 0;
    const std::optional<long> pid = NumberIn(argv[at], 1, INT_MAX);
    if (!pid || ProcessorNs(*pid) < 0) {
        std::fprintf(stderr, "follow-latency: cannot read the processor time of process %s\n",
                     argv[at]);
        return -1;
    }
    return *pid;
}

} // namespace

int main(int argc, char** argv) {
    const bool mpris = argc >= 2 && std::strcmp(argv[1], "mpris") == 0;
    const bool mpd = argc >= 2 && std::strcmp(argv[1], "mpd") == 0;
    if (!(mpris && (argc == 4 || argc == 5)) && !(mpd && (argc == 6 || argc == 7)))
        return Usage();
    const std::optional<long> changes = NumberIn(argv[3], 1, MostChanges);
    if (!changes) {
        std::fprintf(stderr, "follow-latency: CHANGES must be 1 to %ld: %s\n", MostChanges,
                     argv[3]);
        return 2;
    }
    const long standinPid = StandinPid(argc, argv, mpris ? 4 : 6);
    if (standinPid < 0)
        return 2;
    if (mpris) {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus) {
            std::fprintf(stderr, "follow-latency: DBUS_SESSION_BUS_ADDRESS must name the "
                                 "bench's own bus\n");
            return 2;
        }
        return RunMpris(argv[2], *changes, standinPid);
    }
    const std::optional<long> port = NumberIn(argv[5], 0, 65535);
    if (!IsNumericOrSocket(argv[4]) || !port) {
        std::fprintf(stderr,
                     "follow-latency: MPD-HOST must be a numeric address or a socket path, "
                     "MPD-PORT 0 to 65535: %s %s\n",
                     argv[4], argv[5]);
        return 2;
    }
    return RunMpd(argv[2], *changes, argv[4], static_cast<unsigned>(*port), standinPid);
}
