// follow-beside: followers side by side on one mpv, each shown the same changes at once. Appends
// SONG-B to mpv's playlist (mpv playing the song TITLE-A alone, its playlist looping), starts
// each PROGRAM with its ARGs as a child, its stdout on a pipe of its own, waits until every one's
// last line shows mpv playing TITLE-A, then sends mpv CHANGES changes over its JSON IPC socket
// (mpv's --input-ipc-server), in turn: pause, resume, and playlist-next (to the other of the two
// songs, TITLE-A and SONG-B's TITLE-B). For each change and each follower it
// notes the time from just before the command is written to the follower's first line that
// shows the change (the state's word, "playing" or "paused" in any case, and the song's title);
// once every follower has shown it (or 5 s have passed), the next change waits until no follower
// has printed for 200 ms, so that each change's lines are its own. All the followers' outputs are
// read as they come, through one poll(2). It prints, for each follower and each kind of change,
// the median, p99 and maximum, how many changes it showed, how many of its first lines after a
// change did not show it, its lines a change, and its processor time a line (every thread's time
// on a processor, from /proc/PID/task/*/schedstat, over the timed changes); and, for the first two
// followers, the median of each change's difference. Beside them, mpv's own event of the change
// on its IPC socket (observe_property on pause and media-title), timed alike. It reports and
// never judges.
//
// Usage: follow-beside MPV-SOCKET CHANGES TITLE-A SONG-B TITLE-B -- LABEL PROGRAM [ARG...]
//        [-- LABEL PROGRAM [ARG...]]...
//        (CHANGES 1 to 100000; PROGRAM found on PATH; up to 8 followers)
// Exit status: 0 after measuring; 1 when mpv cannot be reached or refuses a command, a follower
// does not show mpv playing TITLE-A within 5 s of its start, or a follower dies; 2 for bad
// arguments (a follower that cannot be started among them).
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "arguments.h"
#include "base/owned_fd.h"
#include "base/steady_time.h"
#include "figures.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;

// How long a change may take to be shown, and how long the followers must be silent after it.
constexpr milliseconds ShowBound{5000};
constexpr milliseconds Quiet{200};
constexpr long MostChanges = 100000;
constexpr std::size_t MostFollowers = 8;

// The kinds of change, sent in this order, round after round.
enum Kind { Pause, Resume, Next, Kinds };
constexpr const char* KindNames[Kinds] = {"pause", "resume", "playlist-next"};
constexpr const char* Commands[Kinds] = {R"({"command":["set_property","pause",true]})"
                                         "\n",
                                         R"({"command":["set_property","pause",false]})"
                                         "\n",
                                         R"({"command":["playlist-next"]})"
                                         "\n"};

struct Follower {
    std::string label;
    pid_t pid = -1;
    OwnedFd lines;
    std::string partial; // the start of a line not yet ended
    std::string last;    // its last whole line, in lower case
    long linesSeen = 0;
    // The change under way: whether a line came since it was sent, and whether one showed it.
    bool lineSince = false;
    std::optional<SteadyTime> shownAt;
    // Over the timed changes.
    std::array<std::vector<double>, Kinds> shownUs;
    std::array<long, Kinds> firstNotShowing{};
};

std::vector<Follower> followers;

[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...) {
    std::fputs("follow-beside: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    for (const Follower& follower : followers)
        if (follower.pid > 0)
            kill(follower.pid, SIGKILL);
    std::exit(1);
}

int Usage() {
    std::fprintf(stderr, "usage: follow-beside MPV-SOCKET CHANGES TITLE-A SONG-B TITLE-B -- "
                         "LABEL PROGRAM [ARG...] [-- LABEL PROGRAM [ARG...]]...\n");
    return 2;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The follower with its stdout on a pipe; its stdin and stderr are ours.
bool Start(Follower& follower, char** argv) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    OwnedFd readEnd(ends[0]);
    OwnedFd writeEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    const int error = posix_spawnp(&follower.pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        follower.pid = -1;
        errno = error;
        return false;
    }
    fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    follower.lines = std::move(readEnd);
    return true;
}

void Stop(Follower& follower) {
    kill(follower.pid, SIGTERM);
    waitpid(follower.pid, nullptr, 0);
    follower.pid = -1;
}

// mpv's IPC socket, connected; its replies and events are read and dropped, a refusal fails.
OwnedFd ConnectMpv(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        Fail("the socket path is too long: %s", path);
    std::strcpy(address.sun_path, path);
    OwnedFd mpv(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!mpv || connect(mpv.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("cannot reach mpv at %s: %s", path, std::strerror(errno));
    fcntl(mpv.get(), F_SETFL, O_NONBLOCK);
    return mpv;
}

std::string mpvPartial;

// mpv's own news of the change under way, from its IPC socket: the property it changes, as
// observed (observe_property), holding what the change gives it.
struct MpvNews {
    std::string name;  // "pause" or "media-title", quoted as mpv writes them
    std::string value; // what its data must hold, lower case
    std::optional<SteadyTime> at;
};

MpvNews mpvNews;
std::array<std::vector<double>, Kinds> mpvNewsUs;

void NoteMpvNews(const std::string& line, SteadyTime now) {
    if (mpvNews.at || line.find(R"("event":"property-change")") == std::string::npos ||
        line.find(mpvNews.name) == std::string::npos)
        return;
    const std::size_t data = line.find(R"("data":)");
    if (data != std::string::npos &&
        Lower(line.substr(data)).find(mpvNews.value) != std::string::npos)
        mpvNews.at = now;
}

void ReadMpv(int mpv, SteadyTime now) {
    char bytes[4096];
    for (;;) {
        const ssize_t got = read(mpv, bytes, sizeof bytes);
        if (got == 0)
            Fail("mpv closed its socket");
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return;
            Fail("cannot read mpv's socket: %s", std::strerror(errno));
        }
        mpvPartial.append(bytes, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = mpvPartial.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = mpvPartial.substr(start, end - start);
            if (line.find("\"request_id\"") != std::string::npos &&
                line.find("\"error\":\"success\"") == std::string::npos)
                Fail("mpv refused a command: %s", line.c_str());
            NoteMpvNews(line, now);
        }
        mpvPartial.erase(0, start);
    }
}

// mpv's command that appends the song at `path` to its playlist.
std::string AppendCommand(const char* path) {
    std::string command = R"({"command":["loadfile",")";
    for (const char* c = path; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20)
            Fail("the song's path holds a control character: %s", path);
        if (*c == '"' || *c == '\\')
            command += '\\';
        command += *c;
    }
    return command + R"(","append"]})" + "\n";
}

void SendMpv(int mpv, const char* command) {
    const std::size_t length = std::strlen(command);
    if (write(mpv, command, length) != static_cast<ssize_t>(length))
        Fail("cannot write to mpv's socket: %s", std::strerror(errno));
}

// What a line must hold to show mpv's state: the state's word and the song's title, lower case.
struct Shown {
    std::string state;
    std::string title;
    bool By(const std::string& lowerLine) const {
        return lowerLine.find(state) != std::string::npos &&
               lowerLine.find(title) != std::string::npos;
    }
};

// Reads what the follower printed, noting at `now` the first line since the change and the
// first that shows `shown`; true when it printed a whole line.
bool ReadLines(Follower& follower, const Shown& shown, SteadyTime now, bool timed, Kind kind) {
    char bytes[4096];
    bool any = false;
    for (;;) {
        const ssize_t got = read(follower.lines.get(), bytes, sizeof bytes);
        if (got == 0)
            Fail("%s closed its output", follower.label.c_str());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return any;
            Fail("cannot read the output of %s: %s", follower.label.c_str(), std::strerror(errno));
        }
        follower.partial.append(bytes, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = follower.partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
            follower.last = Lower(follower.partial.substr(start, end - start));
            ++follower.linesSeen;
            any = true;
            const bool shows = shown.By(follower.last);
            if (!follower.lineSince && !shows && timed)
                ++follower.firstNotShowing[kind];
            follower.lineSince = true;
            if (shows && !follower.shownAt)
                follower.shownAt = now;
        }
        follower.partial.erase(0, start);
    }
}

// Reads every follower's lines and mpv's socket until every follower has shown `shown` (or
// `due` passes), then until none has printed for Quiet. False when some follower did not show it.
bool AwaitShown(int mpv, const Shown& shown, SteadyTime due, bool timed, Kind kind) {
    std::vector<pollfd> waited(followers.size() + 1);
    SteadyTime lastLine = SteadyClock::now();
    bool allShown = false;
    for (;;) {
        const SteadyTime now = SteadyClock::now();
        allShown = std::all_of(followers.begin(), followers.end(),
                               [](const Follower& follower) { return follower.shownAt; }) &&
                   (!timed || mpvNews.at);
        const SteadyTime until = allShown ? lastLine + Quiet : due;
        if (now >= until)
            return allShown;
        for (std::size_t i = 0; i < followers.size(); ++i)
            waited[i] = {followers[i].lines.get(), POLLIN, 0};
        waited.back() = {mpv, POLLIN, 0};
        const int ready = poll(waited.data(), waited.size(), MillisecondsUntil(until, now));
        if (ready < 0 && errno != EINTR)
            Fail("cannot wait for the followers: %s", std::strerror(errno));
        const SteadyTime readyAt = SteadyClock::now();
        for (std::size_t i = 0; i < followers.size(); ++i)
            if (waited[i].revents != 0 && ReadLines(followers[i], shown, readyAt, timed, kind))
                lastLine = readyAt;
        if (waited.back().revents != 0)
            ReadMpv(mpv, readyAt);
    }
}

// One row a kind of change: the figures of `samples`, how many of the changes sent they are, and
// (given) how many first lines did not show the change.
void ReportRows(const char* label, long changes, std::array<std::vector<double>, Kinds>& samples,
                const std::array<long, Kinds>* firstNotShowing) {
    for (int kind = 0; kind < Kinds; ++kind) {
        std::vector<double>& these = samples[static_cast<std::size_t>(kind)];
        const long sent = changes / Kinds + (kind < changes % Kinds ? 1 : 0);
        if (sent == 0)
            continue;
        char figures[64] = "        -         -         -";
        if (!these.empty()) {
            const SampleFigures summary = SummarizeSamples(these);
            std::snprintf(figures, sizeof figures, "%6.1f ms %6.1f ms %6.1f ms",
                          summary.median / 1000.0, summary.p99 / 1000.0, summary.max / 1000.0);
        }
        char shown[32];
        std::snprintf(shown, sizeof shown, "%zu/%ld", these.size(), sent);
        char notShowing[32] = "-";
        if (firstNotShowing)
            std::snprintf(notShowing, sizeof notShowing, "%ld",
                          (*firstNotShowing)[static_cast<std::size_t>(kind)]);
        std::printf("  %-20s %-14s %s %7s %9s\n", kind == 0 ? label : "", KindNames[kind], figures,
                    shown, notShowing);
    }
}

void Report(long changes, const std::vector<long long>& processorNs, const std::vector<long>& lines,
            const std::array<std::vector<double>, Kinds>& gaps) {
    std::printf("  %-20s %-14s %9s %9s %9s %7s %9s\n", "follower", "change", "median", "p99", "max",
                "shown", "1st not");
    ReportRows("mpv's own event", changes, mpvNewsUs, nullptr);
    for (Follower& follower : followers)
        ReportRows(follower.label.c_str(), changes, follower.shownUs, &follower.firstNotShowing);
    std::printf("  (from the command written to mpv to the follower's first line that shows the "
                "change, or to mpv's own event of\n   the property it changes on its IPC socket; "
                "shown: the changes shown within 5 s; 1st not: the changes\n   whose first line "
                "after the command did not show them)\n");
    for (std::size_t i = 0; i < followers.size(); ++i) {
        const double perLine = lines[i] > 0 ? static_cast<double>(processorNs[i]) / 1000.0 /
                                                  static_cast<double>(lines[i])
                                            : 0.0;
        std::printf("  %s: %ld lines (%.2f a change), processor %.1f us a line\n",
                    followers[i].label.c_str(), lines[i],
                    static_cast<double>(lines[i]) / static_cast<double>(changes), perLine);
    }
    if (followers.size() >= 2) {
        std::printf("  %s's line after %s's, the median of each change's difference:",
                    followers[1].label.c_str(), followers[0].label.c_str());
        for (int kind = 0; kind < Kinds; ++kind) {
            std::vector<double> samples = gaps[static_cast<std::size_t>(kind)];
            if (!samples.empty())
                std::printf(" %s %+.2f ms (%zu)", KindNames[kind],
                            SummarizeSamples(samples).median / 1000.0, samples.size());
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 9 || std::strcmp(argv[6], "--") != 0)
        return Usage();
    const std::optional<long> changes = NumberIn(argv[2], 1, MostChanges);
    if (!changes) {
        std::fprintf(stderr, "follow-beside: CHANGES must be 1 to %ld: %s\n", MostChanges, argv[2]);
        return 2;
    }
    const std::string titles[2] = {Lower(argv[3]), Lower(argv[5])};
    if (titles[0].empty() || titles[1].empty() || titles[0].find(titles[1]) != std::string::npos ||
        titles[1].find(titles[0]) != std::string::npos) {
        std::fprintf(stderr, "follow-beside: the titles must be given, neither within the other\n");
        return 2;
    }
    // Each follower: `--`, a label, a program and its arguments, up to the next `--`.
    std::vector<std::vector<char*>> commands;
    for (int at = 7; at < argc; ++at) {
        if (std::strcmp(argv[at], "--") == 0 || at == 7) {
            commands.emplace_back();
            if (std::strcmp(argv[at], "--") == 0)
                continue;
        }
        commands.back().push_back(argv[at]);
    }
    if (commands.size() > MostFollowers ||
        std::any_of(commands.begin(), commands.end(),
                    [](const std::vector<char*>& command) { return command.size() < 2; }))
        return Usage();
    // The socket first: a follower is started only once mpv answers.
    OwnedFd mpv = ConnectMpv(argv[1]);
    signal(SIGPIPE, SIG_IGN);
    SendMpv(mpv.get(), AppendCommand(argv[4]).c_str());
    SendMpv(mpv.get(), R"({"command":["observe_property",1,"pause"]})"
                       "\n"
                       R"({"command":["observe_property",2,"media-title"]})"
                       "\n");
    followers.resize(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        followers[i].label = commands[i][0];
        commands[i].push_back(nullptr);
        if (!Start(followers[i], commands[i].data() + 1)) {
            std::fprintf(stderr, "follow-beside: cannot start %s: %s\n", commands[i][1],
                         std::strerror(errno));
            for (std::size_t j = 0; j < i; ++j)
                Stop(followers[j]);
            return 2;
        }
    }
    // At the start mpv plays TITLE-A: every follower shows that first, untimed.
    Shown shown{"playing", titles[0]};
    if (!AwaitShown(mpv.get(), shown, SteadyClock::now() + ShowBound, false, Pause))
        for (const Follower& follower : followers)
            if (!follower.shownAt)
                Fail("%s did not show mpv playing %s within 5 s of its start; its last line: %s",
                     follower.label.c_str(), argv[3], follower.last.c_str());
    std::vector<long long> processorBefore, processorNs;
    std::vector<long> linesBefore, lines;
    for (const Follower& follower : followers) {
        processorBefore.push_back(ProcessorNs(follower.pid));
        linesBefore.push_back(follower.linesSeen);
    }
    std::array<std::vector<double>, Kinds> gaps;
    std::size_t song = 0;
    for (long i = 0; i < *changes; ++i) {
        const auto kind = static_cast<Kind>(i % Kinds);
        if (kind == Next)
            song = 1 - song;
        shown = {kind == Pause ? "paused" : "playing", titles[song]};
        for (Follower& follower : followers) {
            follower.lineSince = false;
            follower.shownAt.reset();
        }
        mpvNews = {kind == Next ? R"("name":"media-title")" : R"("name":"pause")",
                   kind == Next    ? "\"" + titles[song] + "\""
                   : kind == Pause ? "true"
                                   : "false",
                   std::nullopt};
        const SteadyTime start = SteadyClock::now();
        SendMpv(mpv.get(), Commands[kind]);
        AwaitShown(mpv.get(), shown, start + ShowBound, true, kind);
        if (mpvNews.at)
            mpvNewsUs[kind].push_back(ElapsedUs(start, *mpvNews.at));
        for (Follower& follower : followers) {
            if (follower.shownAt)
                follower.shownUs[kind].push_back(ElapsedUs(start, *follower.shownAt));
        }
        if (followers.size() >= 2 && followers[0].shownAt && followers[1].shownAt)
            gaps[kind].push_back(ElapsedUs(*followers[0].shownAt, *followers[1].shownAt));
    }
    for (std::size_t i = 0; i < followers.size(); ++i) {
        const long long after = ProcessorNs(followers[i].pid);
        processorNs.push_back(processorBefore[i] >= 0 && after >= 0 ? after - processorBefore[i]
                                                                    : 0);
        lines.push_back(followers[i].linesSeen - linesBefore[i]);
    }
    for (Follower& follower : followers)
        Stop(follower);
    std::printf("follow-beside: mpv at %s, %ld changes sent over its JSON IPC (pause, resume and "
                "playlist-next in turn), every follower attached at once\n",
                argv[1], *changes);
    Report(*changes, processorNs, lines, gaps);
    return 0;
}
