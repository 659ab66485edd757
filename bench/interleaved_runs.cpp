// interleaved-runs: wall times of commands set against each other in one session, so that their
// ratios hold still while the machine's load drifts. Each round runs every command once, in an
// order that turns each round (ABC, BCA, CAB, then CBA, ACB, BAC; see CommandAt), each run timed
// on CLOCK_MONOTONIC from posix_spawn to waitpid, with standard input, output and error on
// /dev/null; WARMUP rounds (default 10) go before the timed ones. Commands run as given, without a
// shell; a PROGRAM without a `/` is looked up in PATH once, before any timing. The session inherits
// this process's processor affinity: start it under `taskset` to hold it and what it runs on one
// processor.
//
// Usage: interleaved-runs [-w WARMUP] [-r A/B]... ROUNDS -- NAME PROGRAM [ARGUMENT...]
//                         [-- NAME PROGRAM [ARGUMENT...]]...
//        interleaved-runs -c [-r A/B]... REPORT...
// Each `--` starts a command: its NAME (no `/`, no blanks), then its argument vector (so no
// argument of it can be `--`). `-r A/B` asks for the ratio of command A's times to B's.
// The second form (-c) combines the reports of several sessions, one REPORT file each, for
// commands that cannot run side by side: that need setups that exclude each other (a pipe has
// one player at a time), or whose runs are so much heavier than the others' that they would
// slow the light run after them. The caller runs them in blocks, one session each, the blocks
// taking turns, and combines them. A command's figures are then the medians of its blocks'
// figures (its min the least of them); a ratio of two commands timed in the same blocks is the
// median of those blocks' ratios, and of two timed in different blocks the median, over the
// pairs of blocks (the k-th block holding A with the k-th holding B), of the ratio of the two
// blocks' medians; or, where both blocks timed the same reference R beside them (-r A/R in A's,
// -r B/R in B's), of the ratio of their rounds' ratios to R, which leaves out what the moment of
// each block did to all its runs alike.
//
// The report, on standard output, one figure a line (times in microseconds; `#` lines say what
// the columns are):
//   time NAME MEDIAN P10 P90 MIN
//   ratio A B ROUNDS-RATIO MEDIANS-RATIO
// ROUNDS-RATIO is the median of the rounds' ratios (each round's run of A over the same round's
// run of B; combined, as above), MEDIANS-RATIO the ratio of A's median to B's.
// Exit status: 0 after the report; 1 when a run fails (an exit status other than 0, a signal, or
// no start), named in one line on stderr, or when the report cannot be written; 2 for bad
// arguments, or a REPORT that cannot be read or holds no report.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr long MaxRounds = 1000000;
constexpr long DefaultWarmUpRounds = 10;

struct Command {
    std::string name;
    std::string path;        // the program, looked up before any timing
    std::vector<char*> argv; // ended by a null pointer, as posix_spawn takes it
};

struct Pair {
    std::string a, b;
};

struct Options {
    bool combine = false;
    long warmUp = DefaultWarmUpRounds;
    long rounds = 0;
    std::vector<Pair> pairs;
    std::vector<Command> commands;   // to time
    std::vector<std::string> blocks; // the reports to combine
};

struct Figures {
    double median, p10, p90, min;
};

struct Timing {
    std::string name;
    Figures figures;
};

struct Ratio {
    std::string a, b;
    double ofRounds, ofMedians;
};

struct Report {
    std::vector<Timing> timings;
    std::vector<Ratio> ratios;
};

[[noreturn]] void Quit(int status, const std::string& line) {
    std::fprintf(stderr, "interleaved-runs: %s\n", line.c_str());
    std::exit(status);
}

[[noreturn]] void BadArguments(const std::string& line) {
    Quit(2, line);
}

long WholeNumber(const char* text, long least, long most, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < least || value > most)
        BadArguments(std::string(what) + " must be a whole number from " + std::to_string(least) +
                     " to " + std::to_string(most) + ": " + text);
    return value;
}

bool IsName(std::string_view name) {
    return !name.empty() && name != "--" && std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ' ' || c == '\t' || c == '\n';
    });
}

Pair PairOf(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || !IsName(text.substr(0, slash)) ||
        !IsName(text.substr(slash + 1)))
        BadArguments("-r takes A/B, two command names: " + std::string(text));
    return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

// Where PROGRAM is: as given when it holds a `/`, else the first executable of that name in PATH.
std::string ProgramPath(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The commands from argv[at] on: each `--`, a NAME, a PROGRAM and its arguments.
std::vector<Command> CommandsOf(int at, int argc, char** argv) {
    std::vector<Command> commands;
    while (at < argc) {
        if (std::string_view(argv[at]) != "--")
            BadArguments(std::string("each command starts with --, not ") + argv[at]);
        ++at;
        if (at + 1 >= argc || !IsName(argv[at]) || std::string_view(argv[at + 1]) == "--")
            BadArguments("each -- takes a NAME (no / or blanks) and a PROGRAM");
        Command command;
        command.name = argv[at++];
        for (const Command& other : commands)
            if (other.name == command.name)
                BadArguments("two commands are named " + command.name);
        while (at < argc && std::string_view(argv[at]) != "--")
            command.argv.push_back(argv[at++]);
        command.path = ProgramPath(command.argv[0]);
        if (command.path.empty())
            BadArguments(command.name + ": no program " + command.argv[0] + " to run");
        command.argv.push_back(nullptr);
        commands.push_back(std::move(command));
    }
    if (commands.empty())
        BadArguments("no command to time: ROUNDS -- NAME PROGRAM [ARGUMENT...]...");
    return commands;
}

Options OptionsOf(int argc, char** argv) {
    Options options;
    bool warmUpGiven = false;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view word = argv[at];
        if (word == "-c") {
            options.combine = true;
        } else if (word == "-w" && at + 1 < argc) {
            options.warmUp = WholeNumber(argv[++at], 0, MaxRounds, "WARMUP");
            warmUpGiven = true;
        } else if (word == "-r" && at + 1 < argc) {
            options.pairs.push_back(PairOf(argv[++at]));
        } else {
            break;
        }
    }
    if (at >= argc)
        BadArguments("usage: interleaved-runs [-w WARMUP] [-r A/B]... ROUNDS -- NAME PROGRAM "
                     "[ARGUMENT...]... | -c [-r A/B]... REPORT...");
    if (options.combine) {
        if (warmUpGiven)
            BadArguments("-w has no meaning with -c");
        options.blocks.assign(argv + at, argv + argc);
        return options;
    }
    options.rounds = WholeNumber(argv[at], 1, MaxRounds, "ROUNDS");
    options.commands = CommandsOf(at + 1, argc, argv);
    return options;
}

// /dev/null on a descriptor above the standard three, so that each dup2 onto them makes a copy
// that the program keeps (a dup2 onto itself would leave it to close on exec).
int NullDevice() {
    const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int device = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, 3);
    if (device < 0)
        Quit(1, std::string("cannot open /dev/null: ") + std::strerror(errno));
    close(opened);
    return device;
}

double Microseconds(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) * 1e6 +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e3;
}

// One run of COMMAND, from its spawn to its reaping, in microseconds; on failure, quits naming it.
double TimeRun(const Command& command, const posix_spawn_file_actions_t& handles,
               const std::string& round) {
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, command.path.c_str(), &handles, nullptr, command.argv.data(), environ);
    if (error != 0)
        Quit(1, command.name + " could not start in " + round + ": " + std::strerror(error));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            Quit(1, command.name + " was lost in " + round + ": " + std::strerror(errno));
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (WIFSIGNALED(status))
        Quit(1, command.name + " failed in " + round + ": killed by signal " +
                    std::to_string(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0)
        Quit(1, command.name + " failed in " + round + ": exit status " +
                    std::to_string(WEXITSTATUS(status)));
    return Microseconds(start, end);
}

// Which command runs at PLACE in round TURN of COUNT. Over each cycle of COUNT rounds (twice as
// many for an odd COUNT), each command takes each place equally often and follows each other
// command equally often (a Williams design): the first round's order is 0, 1, n-1, 2, n-2, ...,
// each next round adds one to every command (ABDC, BCAD, CDBA, DACB), and for an odd COUNT the
// second half of the cycle runs those rounds backwards. A plain turn by one (ABCD, BCDA, ...)
// would have each command follow the same one every round, and a run is slowed by the run just
// before it: a small program ran twice as slow right after a 100 ms one as after another small
// one, and with a plain turn it would be slowed so in every round.
std::size_t CommandAt(std::size_t turn, std::size_t place, std::size_t count) {
    const bool backwards = count % 2 == 1 && turn / count % 2 == 1;
    const std::size_t at = backwards ? count - 1 - place : place;
    const std::size_t first = at == 0 ? 0 : at % 2 == 1 ? (at + 1) / 2 : count - at / 2;
    return (first + turn) % count;
}

// times[c][r]: command c's run in timed round r, in microseconds.
using Times = std::vector<std::vector<double>>;

Times RunSession(const Options& options) {
    const int device = NullDevice();
    posix_spawn_file_actions_t handles;
    posix_spawn_file_actions_init(&handles);
    for (int handle = 0; handle <= 2; ++handle)
        posix_spawn_file_actions_adddup2(&handles, device, handle);
    const std::size_t count = options.commands.size();
    const auto rounds = static_cast<std::size_t>(options.rounds);
    const auto warmUp = static_cast<std::size_t>(options.warmUp);
    Times times(count, std::vector<double>(rounds));
    for (std::size_t turn = 0; turn < warmUp + rounds; ++turn) {
        const std::string round = turn < warmUp ? "warm-up round " + std::to_string(turn + 1)
                                                : "round " + std::to_string(turn - warmUp + 1);
        for (std::size_t place = 0; place < count; ++place) {
            const std::size_t which = CommandAt(turn, place, count);
            const double taken = TimeRun(options.commands[which], handles, round);
            if (turn >= warmUp)
                times[which][turn - warmUp] = taken;
        }
    }
    posix_spawn_file_actions_destroy(&handles);
    close(device);
    return times;
}

// The value at FRACTION of the way through SORTED, between the two nearest when it falls between.
double Quantile(const std::vector<double>& sorted, double fraction) {
    const double at = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return Quantile(values, 0.5);
}

Figures FiguresOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {Quantile(values, 0.5), Quantile(values, 0.1), Quantile(values, 0.9), values.front()};
}

std::size_t CommandIndex(const std::vector<Command>& commands, const std::string& name) {
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (commands[i].name == name)
            return i;
    BadArguments("-r names no command " + name);
}

// The median of the rounds' ratios is the one to headline: a round's run of A and its run of B
// are milliseconds apart, so a slow drift of the machine (another build starting, a processor's
// clock, what the caches hold) weighs on both alike and cancels in that round's ratio, where the
// ratio of the medians compares runs up to a whole session apart. Both are reported: where they
// differ much, the machine drifted during the session.
Report ReportOf(const Options& options, const Times& times) {
    Report report;
    for (std::size_t i = 0; i < options.commands.size(); ++i)
        report.timings.push_back({options.commands[i].name, FiguresOf(times[i])});
    for (const Pair& pair : options.pairs) {
        const std::size_t a = CommandIndex(options.commands, pair.a);
        const std::size_t b = CommandIndex(options.commands, pair.b);
        std::vector<double> ratios;
        for (std::size_t round = 0; round < times[a].size(); ++round)
            ratios.push_back(times[a][round] / times[b][round]);
        report.ratios.push_back(
            {pair.a, pair.b, Median(ratios),
             report.timings[a].figures.median / report.timings[b].figures.median});
    }
    return report;
}

// One block's report, as this program printed it.
Report ReadReport(const std::string& file) {
    std::ifstream in(file);
    if (!in)
        BadArguments("cannot read the report " + file);
    Report report;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        bool read = true;
        if (kind.empty() || kind[0] == '#') {
            continue;
        } else if (kind == "time") {
            Timing timing;
            Figures& f = timing.figures;
            read = static_cast<bool>(words >> timing.name >> f.median >> f.p10 >> f.p90 >> f.min);
            report.timings.push_back(timing);
        } else if (kind == "ratio") {
            Ratio ratio;
            read =
                static_cast<bool>(words >> ratio.a >> ratio.b >> ratio.ofRounds >> ratio.ofMedians);
            report.ratios.push_back(ratio);
        } else {
            read = false;
        }
        if (!read)
            BadArguments(file + ":" + std::to_string(number) + ": not a line of a report");
    }
    if (report.timings.empty())
        BadArguments(file + " holds no report");
    return report;
}

// What NAME's blocks say of it, one figure each, in the order of the blocks.
std::vector<Figures> FiguresIn(const std::vector<Report>& blocks, const std::string& name) {
    std::vector<Figures> found;
    for (const Report& block : blocks)
        for (const Timing& timing : block.timings)
            if (timing.name == name)
                found.push_back(timing.figures);
    return found;
}

template <typename Field> double MedianOf(const std::vector<Figures>& figures, Field field) {
    std::vector<double> values;
    for (const Figures& f : figures)
        values.push_back(f.*field);
    return Median(values);
}

Figures Combined(const std::vector<Figures>& figures) {
    double least = figures.front().min;
    for (const Figures& f : figures)
        least = std::min(least, f.min);
    return {MedianOf(figures, &Figures::median), MedianOf(figures, &Figures::p10),
            MedianOf(figures, &Figures::p90), least};
}

// NAME's timing in REPORT, or null.
const Timing* TimingOf(const Report& report, const std::string& name) {
    for (const Timing& timing : report.timings)
        if (timing.name == name)
            return &timing;
    return nullptr;
}

// RATIO of A to B in REPORT, or null.
const Ratio* RatioOf(const Report& report, const std::string& a, const std::string& b) {
    for (const Ratio& ratio : report.ratios)
        if (ratio.a == a && ratio.b == b)
            return &ratio;
    return nullptr;
}

// The blocks that hold NAME, in their order.
std::vector<const Report*> BlocksOf(const std::vector<Report>& blocks, const std::string& name) {
    std::vector<const Report*> found;
    for (const Report& block : blocks)
        if (TimingOf(block, name))
            found.push_back(&block);
    return found;
}

// A to B from a block of A's and a block of B's: where both timed the same reference R round by
// round (-r A/R in the one, -r B/R in the other), the ratio of their rounds' ratios to R, which
// leaves out what the blocks' moments of the machine did to all their runs alike; else the ratio
// of the two blocks' medians.
double BlocksRatio(const Report& ofA, const Report& ofB, const Pair& pair) {
    for (const Ratio& toReference : ofA.ratios)
        if (toReference.a == pair.a)
            if (const Ratio* other = RatioOf(ofB, pair.b, toReference.b))
                return toReference.ofRounds / other->ofRounds;
    return TimingOf(ofA, pair.a)->figures.median / TimingOf(ofB, pair.b)->figures.median;
}

// The ratio of A to B: from the blocks that timed both, their rounds' ratios; else from each
// pair of blocks, the k-th holding A and the k-th holding B (see BlocksRatio).
Ratio CombinedRatio(const std::vector<Report>& blocks, const Pair& pair, const Report& combined) {
    const Timing* allA = TimingOf(combined, pair.a);
    const Timing* allB = TimingOf(combined, pair.b);
    if (!allA || !allB)
        BadArguments("-r names a command that no report holds: " + pair.a + "/" + pair.b);
    const double ofMedians = allA->figures.median / allB->figures.median;
    std::vector<double> ofRounds;
    for (const Report& block : blocks) {
        if (!TimingOf(block, pair.a) || !TimingOf(block, pair.b))
            continue;
        const Ratio* asked = RatioOf(block, pair.a, pair.b);
        if (!asked)
            BadArguments("a report holds " + pair.a + " and " + pair.b +
                         " without their ratio: time them with -r " + pair.a + "/" + pair.b);
        ofRounds.push_back(asked->ofRounds);
    }
    if (!ofRounds.empty())
        return {pair.a, pair.b, Median(ofRounds), ofMedians};
    const std::vector<const Report*> a = BlocksOf(blocks, pair.a), b = BlocksOf(blocks, pair.b);
    if (a.size() != b.size())
        BadArguments(pair.a + " and " + pair.b + " are in different numbers of reports");
    for (std::size_t k = 0; k < a.size(); ++k)
        ofRounds.push_back(BlocksRatio(*a[k], *b[k], pair));
    return {pair.a, pair.b, Median(ofRounds), ofMedians};
}

Report CombinedReport(const Options& options, const std::vector<Report>& blocks) {
    Report combined;
    for (const Report& block : blocks)
        for (const Timing& timing : block.timings)
            if (!TimingOf(combined, timing.name))
                combined.timings.push_back({timing.name, Combined(FiguresIn(blocks, timing.name))});
    for (const Pair& pair : options.pairs)
        combined.ratios.push_back(CombinedRatio(blocks, pair, combined));
    return combined;
}

void PrintReport(const std::string& what, const Report& report) {
    std::printf("# %s; times in microseconds\n", what.c_str());
    std::printf("# time NAME MEDIAN P10 P90 MIN\n");
    for (const Timing& t : report.timings)
        std::printf("time %s %.3f %.3f %.3f %.3f\n", t.name.c_str(), t.figures.median,
                    t.figures.p10, t.figures.p90, t.figures.min);
    if (report.ratios.empty())
        return;
    std::printf("# ratio A B MEDIAN-OF-THE-ROUNDS'-RATIOS RATIO-OF-THE-MEDIANS\n");
    for (const Ratio& r : report.ratios)
        std::printf("ratio %s %s %.4f %.4f\n", r.a.c_str(), r.b.c_str(), r.ofRounds, r.ofMedians);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = OptionsOf(argc, argv);
    if (options.combine) {
        std::vector<Report> blocks;
        for (const std::string& file : options.blocks)
            blocks.push_back(ReadReport(file));
        PrintReport(std::to_string(blocks.size()) +
                        " blocks combined: each figure the median of the blocks' (min the least)",
                    CombinedReport(options, blocks));
    } else {
        for (const Pair& pair : options.pairs) {
            CommandIndex(options.commands, pair.a);
            CommandIndex(options.commands, pair.b);
        }
        PrintReport(std::to_string(options.rounds) + " rounds after " +
                        std::to_string(options.warmUp) +
                        " warm-up rounds, each command once a round, the order turning each round",
                    ReportOf(options, RunSession(options)));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        Quit(1, std::string("cannot write the report: ") + std::strerror(errno));
    return 0;
}
