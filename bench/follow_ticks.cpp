// follow-ticks: what a follower costs over a long run of ticks. It is a scripted player: makes the
// player's socket at SOCKET-PATH itself, starts FOLLOW-PROGRAM as its child with standard output on
// a pipe, takes its connection and checks that it sent the follow request; then TICKS times sends
// the record of second k of a day-long song ("Bench: Tick", length "1440:00", position k as
// minutes:seconds, "0:00" to "1439:59") and reads the line the follower prints for it, checked
// against the tool's line for it, before sending the next: a round trip each. Samples the
// follower's VmRSS and VmHWM (/proc/PID/status) after the first line, at every tenth of the run
// and at the end, and prints them (kB) with the median and p99 round trip and the follower's
// processor time per line after the first (every thread's time on a processor, from
// /proc/PID/task/*/schedstat, in ns). Then stops the follower with SIGTERM, which must end it
// with status 0. It reports and never judges. Where the two processes land decides much of the
// round trip and of the follower's time (a wake-up on another, idle processor is dear on a
// virtual machine): `taskset -c N follow-ticks ...` holds both on one, the follower inheriting it.
// With --song the follower is started with SongLineArguments (waybar's JSON cut to 40 columns),
// must send the song request, and is sent the song message of each second in place of the record;
// each line must be a waybar object whose tooltip ends in that second's times.
//
// Usage: follow-ticks [--song] SOCKET-PATH FOLLOW-PROGRAM TICKS   (TICKS 1 to 86400, a day)
//        FOLLOW-PROGRAM must look for the player at SOCKET-PATH: for the build's
//        nowplaying-follow-e2e, the socket that bench/CMakeLists.txt's PlayerSocket prints. The
//        socket's folder is made (mode 0700) when missing, and must be this user's alone.
// Exit status: 0 after measuring; 1 when the follower cannot be started, does not connect or does
// not send the follow request within 5 s, prints a wrong line or none within 5 s, or does not end
// with status 0 within 5 s of SIGTERM, or when a player already serves SOCKET-PATH; 2 for bad
// arguments (a socket path too long for a Unix address or with no folder, a folder that is not
// this user's alone, something other than a socket at the path, among them).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/owned_fd.h"
#include "base/steady_time.h"
#include "base/unix_address.h"
#include "figures.h"
#include "player_wire.h"
#include "standin/record/song_message.h"

namespace {

// How long the follower may take for anything asked of it: a busy machine's worst, not a figure.
constexpr std::chrono::seconds AnswerBound{5};
constexpr long MostTicks = 86400;
constexpr char LengthText[] = "1440:00";

// The song line's form that the figures are taken of.
const char* const SongLineArguments[] = {"--json", "waybar", "--width", "40"};

struct Run {
    bool song = false; // the song's own line, from song messages
    std::string socketPath;
    OwnedFd listener;
    pid_t follower = -1;
    OwnedFd output;      // the reading end of the follower's standard output
    OwnedFd connection;  // the follower's connection to us, the player
    std::string pending; // what the follower printed past the lines taken
};

// Stops the follower, if still there, and takes our socket away; 1 after one line on stderr.
int Fail(Run& run, const std::string& why) {
    std::fprintf(stderr, "follow-ticks: %s\n", why.c_str());
    if (run.follower > 0) {
        kill(run.follower, SIGKILL);
        waitpid(run.follower, nullptr, 0);
        run.follower = -1;
    }
    if (run.listener)
        unlink(run.socketPath.c_str());
    return 1;
}

std::string WithReason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The socket's folder as the follower wants it, this user's alone: made when missing. An empty
// text when it is so, else why not.
std::string PrepareFolder(const std::string& socketPath) {
    const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    if (folder.empty())
        return "the socket cannot be in /";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return WithReason("cannot make the socket's folder " + folder);
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return WithReason("cannot look at the socket's folder " + folder);
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0)
        return "the socket's folder " + folder + " is not this user's alone (a folder, mode 0700)";
    return "";
}

// Something at the socket's path that nobody serves is a dead player's socket, and goes; one that
// is served, or is no socket, is left as it is. An empty text when the path is free, else why not;
// `served` tells a live player.
std::string FreeSocketPath(const std::string& path, const UnixAddress& address, bool& served) {
    served = false;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? "" : WithReason("cannot look at " + path);
    if (!S_ISSOCK(status.st_mode))
        return "something other than a socket is at " + path;
    const OwnedFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        return WithReason("cannot make a socket");
    // A full queue (EAGAIN) is a live player's too; only a refusal tells a dead one.
    if (connect(probe.get(), address.get(), address.size) == 0 || errno == EAGAIN) {
        served = true;
        return "a player already serves " + path;
    }
    if (errno != ECONNREFUSED)
        return WithReason("cannot tell whether a player serves " + path);
    if (unlink(path.c_str()) != 0)
        return WithReason("cannot remove the dead socket " + path);
    return "";
}

OwnedFd Listen(const UnixAddress& address) {
    OwnedFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (listener &&
        (bind(listener.get(), address.get(), address.size) != 0 || listen(listener.get(), 4) != 0))
        listener.reset();
    return listener;
}

// In the child, before exec: only async-signal-safe calls. Every signal as a new program expects
// it, standard output on the pipe, and a SIGTERM when we die, so that no follower outlives us.
[[noreturn]] void BecomeFollower(const char* program, bool song, int output, pid_t parent) {
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent || dup2(output, 1) != 1)
        _exit(126);
    char* const tool[] = {const_cast<char*>(program), nullptr};
    char* const songLine[] = {const_cast<char*>(program),
                              const_cast<char*>(SongLineArguments[0]),
                              const_cast<char*>(SongLineArguments[1]),
                              const_cast<char*>(SongLineArguments[2]),
                              const_cast<char*>(SongLineArguments[3]),
                              nullptr};
    execv(program, song ? songLine : tool);
    _exit(127);
}

// Starts the follower with its standard output on a pipe; false with errno set when it cannot.
bool StartFollower(Run& run, const char* program) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    OwnedFd reading(ends[0]);
    const OwnedFd writing(ends[1]);
    if (access(program, X_OK) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        BecomeFollower(program, run.song, writing.get(), parent);
    run.follower = child;
    run.output = std::move(reading);
    return true;
}

bool WaitReadable(int descriptor, SteadyTime deadline) {
    for (;;) {
        pollfd waited{descriptor, POLLIN, 0};
        const int ready = poll(&waited, 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// How the follower ended, for a line on stderr, once it is reaped; `clean` tells status 0.
std::string HowEnded(Run& run, bool& clean) {
    int status = 0;
    const pid_t ended = waitpid(run.follower, &status, 0);
    run.follower = -1;
    clean = ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0)
        return WithReason("could not be waited for");
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

// Takes the follower's connection and its follow request; an empty text, else why not. What it
// prints meanwhile is kept for the first line's check.
std::string AcceptFollower(Run& run) {
    const SteadyTime deadline = SteadyClock::now() + AnswerBound;
    for (;;) {
        pollfd waited[2] = {{run.listener.get(), POLLIN, 0}, {run.output.get(), POLLIN, 0}};
        const int ready = poll(waited, 2, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return "the follower did not connect within 5 s";
        if (waited[0].revents != 0)
            break;
        char bytes[4096];
        const ssize_t got = read(run.output.get(), bytes, sizeof bytes);
        bool clean = false;
        if (got == 0)
            return "the follower " + HowEnded(run, clean) + " before it connected";
        if (got > 0)
            run.pending.append(bytes, static_cast<std::size_t>(got));
    }
    run.connection.reset(accept4(run.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!run.connection)
        return WithReason("cannot take the follower's connection");
    char request[64];
    if (!WaitReadable(run.connection.get(), deadline))
        return "the follower sent no request within 5 s";
    const ssize_t got = recv(run.connection.get(), request, sizeof request, MSG_DONTWAIT);
    const std::string_view expected = run.song
                                          ? std::string_view(SongRequestBytes, SongRequestSize)
                                          : std::string_view(FollowRequestBytes, FollowRequestSize);
    if (got != static_cast<ssize_t>(expected.size()) ||
        std::memcmp(request, expected.data(), expected.size()) != 0)
        return "the follower's request (" + std::to_string(got) + " bytes) is not the " +
               (run.song ? "song" : "follow") + " request";
    return "";
}

// The next line the follower prints, LF included; nothing when none comes by `deadline` or its
// output ends.
std::optional<std::string> NextLine(Run& run, SteadyTime deadline) {
    for (;;) {
        const std::size_t end = run.pending.find('\n');
        if (end != std::string::npos) {
            std::string line = run.pending.substr(0, end + 1);
            run.pending.erase(0, end + 1);
            return line;
        }
        if (!WaitReadable(run.output.get(), deadline))
            return std::nullopt;
        char bytes[4096];
        const ssize_t got = read(run.output.get(), bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        run.pending.append(bytes, static_cast<std::size_t>(got));
    }
}

// Second `second` of the song as the record's time text writes it: minutes, then two digits.
std::string PositionText(long second) {
    return std::to_string(second / 60) + (second % 60 < 10 ? ":0" : ":") +
           std::to_string(second % 60);
}

// Puts `text` in the record's position field (cut to it), the rest of the field zero.
void PutPosition(std::string& record, const std::string& text) {
    record.replace(PositionTextAt, PositionTextRoom, PositionTextRoom, '\0');
    text.copy(&record[PositionTextAt], PositionTextRoom);
}

// The record of the song, its position text left for each tick to write.
std::string SongRecord() {
    std::string record(PlayerRecordSize, '\0');
    const auto put = [&record](std::size_t at, const char* text) {
        record.replace(at, std::strlen(text), text);
    };
    put(FilePathAt, "C:\\bench\\tick.flac");
    put(FirstTagAt, "Tick");
    put(SecondTagAt, "Bench");
    put(LengthTextAt, LengthText);
    return record;
}

// The tool's line for second `second` of the song, as the follower prints it: LF alone.
std::string ExpectedLine(const std::string& position) {
    return std::string("-[ playing \"Bench: Tick\" (") + position + "/" + LengthText + ")\n";
}

// The song message of second `second` of the song.
std::string SongMessageAt(long second) {
    KnownSong song;
    song.path = "/bench/tick.flac";
    song.title = "Tick";
    song.artist = "Bench";
    song.album = "A Day of Ticks";
    song.player = "bench";
    song.pathKind = PathKind::LinuxPath;
    song.positionMs = second * 1000;
    song.lengthMs = 1440L * 60 * 1000;
    return MakeSongMessage(song);
}

// A time as the song's line writes it: M:SS below an hour, H:MM:SS from an hour on.
std::string ClockOf(long seconds) {
    if (seconds < 3600)
        return PositionText(seconds);
    const long minutes = seconds / 60 % 60;
    return std::to_string(seconds / 3600) + (minutes < 10 ? ":0" : ":") + std::to_string(minutes) +
           (seconds % 60 < 10 ? ":0" : ":") + std::to_string(seconds % 60);
}

// A waybar object's line for second `second` of the song: its tooltip ends in the times.
bool IsSongLineAt(const std::string& line, long second) {
    const std::string times =
        " " + ClockOf(second) + "/" + ClockOf(1440L * 60) + "\",\"percentage\":";
    return line.rfind("{\"text\":\"-[ playing &quot;Bench: Tick&quot; (", 0) == 0 &&
           line.find(times) != std::string::npos && line.back() == '\n';
}

// `text` fit for one line on stderr: its control bytes written as C escapes, cut at 300 bytes.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text.substr(0, 300)) {
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + (text.size() > 300 ? "\"..." : "\"");
}

struct Memory {
    long line;
    long rssKb;
    long hwmKb;
};

// The follower's VmRSS and VmHWM, in kB; -1 each when they cannot be read.
Memory MemoryAfter(pid_t pid, long line) {
    Memory memory{line, -1, -1};
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    long kb = 0;
    while (status >> name) {
        if (name == "VmRSS:" && status >> kb)
            memory.rssKb = kb;
        else if (name == "VmHWM:" && status >> kb)
            memory.hwmKb = kb;
        status.ignore(1 << 20, '\n');
    }
    return memory;
}

// The lines after which the memory is sampled: the first, each tenth of the run, the last.
std::vector<long> SampleLines(long ticks) {
    std::vector<long> lines{1};
    for (long tenth = 1; tenth <= 10; ++tenth)
        lines.push_back(std::max(1L, ticks * tenth / 10));
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

struct Figures {
    std::vector<double> roundTripsUs;
    std::vector<Memory> memory;
    long long firstLineNs = -1; // the follower's processor time up to its first line
    long long restNs = -1;      // and over the lines after it
};

// The run of ticks: a record each, then its line; an empty text, else what went wrong.
std::string PlayTicks(Run& run, long ticks, Figures& figures) {
    std::string record = SongRecord();
    const std::vector<long> sampleLines = SampleLines(ticks);
    auto nextSample = sampleLines.begin();
    figures.roundTripsUs.reserve(static_cast<std::size_t>(ticks));
    for (long second = 0; second < ticks; ++second) {
        const std::string position = PositionText(second);
        PutPosition(record, position);
        const std::string message = run.song ? SongMessageAt(second) : record;
        const SteadyTime sent = SteadyClock::now();
        if (send(run.connection.get(), message.data(), message.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message.size()))
            return WithReason("cannot send the record of second " + std::to_string(second));
        const std::optional<std::string> line = NextLine(run, sent + AnswerBound);
        const SteadyTime shown = SteadyClock::now();
        if (!line)
            return "no line within 5 s for the record of second " + std::to_string(second);
        if (run.song && (!IsSongLineAt(*line, second) || !run.pending.empty()))
            return "the line for second " + std::to_string(second) +
                   " is not its song's waybar object: " + Quoted(*line + run.pending);
        if (!run.song && (*line != ExpectedLine(position) || !run.pending.empty()))
            return "the line for second " + std::to_string(second) + " is not the tool's " +
                   Quoted(ExpectedLine(position)) + ": " + Quoted(*line + run.pending);
        figures.roundTripsUs.push_back(
            std::chrono::duration<double, std::micro>(shown - sent).count());
        const long lines = second + 1;
        if (lines == 1) {
            figures.firstLineNs = ProcessorNs(run.follower);
            figures.restNs = figures.firstLineNs;
        }
        if (nextSample != sampleLines.end() && *nextSample == lines) {
            figures.memory.push_back(MemoryAfter(run.follower, lines));
            ++nextSample;
        }
    }
    const long long last = ProcessorNs(run.follower);
    figures.restNs = figures.restNs >= 0 && last >= 0 ? last - figures.restNs : -1;
    return "";
}

// SIGTERM, then the follower's end: its output closed, its status 0. An empty text, else why not.
std::string StopFollower(Run& run) {
    kill(run.follower, SIGTERM);
    const SteadyTime deadline = SteadyClock::now() + AnswerBound;
    while (NextLine(run, deadline)) {
    }
    char byte = 0;
    if (!WaitReadable(run.output.get(), deadline) || read(run.output.get(), &byte, 1) != 0)
        return "the follower did not end within 5 s of SIGTERM";
    bool clean = false;
    const std::string ended = HowEnded(run, clean);
    return clean ? "" : "the follower " + ended + " on SIGTERM";
}

void PrintFigures(Figures& figures, long ticks) {
    const SampleFigures roundTrips = SummarizeSamples(figures.roundTripsUs);
    std::printf(
        "  %ld ticks, a record and its line each: round trip median %7.1f us   p99 %7.1f us\n",
        ticks, roundTrips.median, roundTrips.p99);
    if (figures.firstLineNs >= 0)
        std::printf("  follower CPU   %8.1f us up to its first line\n",
                    static_cast<double>(figures.firstLineNs) / 1000.0);
    if (figures.restNs >= 0 && ticks > 1)
        std::printf("  follower CPU   %8.2f us a line after it\n",
                    static_cast<double>(figures.restNs) / 1000.0 / static_cast<double>(ticks - 1));
    std::printf("  follower memory   after line   VmRSS kB   VmHWM kB\n");
    for (const Memory& memory : figures.memory)
        std::printf("                    %10ld   %8ld   %8ld\n", memory.line, memory.rssKb,
                    memory.hwmKb);
}

int Usage() {
    std::fprintf(stderr, "usage: follow-ticks [--song] SOCKET-PATH FOLLOW-PROGRAM TICKS   (TICKS "
                         "1-86400)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Run run;
    if (argc == 5 && std::strcmp(argv[1], "--song") == 0) {
        run.song = true;
        --argc;
        ++argv;
    }
    if (argc != 4 || argv[1][0] != '/')
        return Usage();
    char* end = nullptr;
    errno = 0;
    const long ticks = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || errno != 0 || ticks < 1 || ticks > MostTicks)
        return Usage();
    run.socketPath = argv[1];
    const std::optional<UnixAddress> address = UnixAddressOf(run.socketPath);
    if (!address) {
        std::fprintf(stderr, "follow-ticks: the socket path is too long for a Unix address: %s\n",
                     argv[1]);
        return 2;
    }
    std::string why = PrepareFolder(run.socketPath);
    bool served = false;
    if (why.empty())
        why = FreeSocketPath(run.socketPath, *address, served);
    if (!why.empty()) {
        std::fprintf(stderr, "follow-ticks: %s\n", why.c_str());
        return served ? 1 : 2;
    }
    run.listener = Listen(*address);
    if (!run.listener) {
        std::fprintf(stderr, "follow-ticks: cannot listen at %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    if (!StartFollower(run, argv[2]))
        return Fail(run, WithReason(std::string("cannot start ") + argv[2]));
    why = AcceptFollower(run);
    Figures figures;
    if (why.empty())
        why = PlayTicks(run, ticks, figures);
    if (why.empty())
        why = StopFollower(run);
    if (!why.empty())
        return Fail(run, why);
    unlink(run.socketPath.c_str());
    PrintFigures(figures, ticks);
    return 0;
}
