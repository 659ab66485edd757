#include "support/programs.h"

#include <algorithm>

#include "support/pipe_sockets.h"

#if !defined(NOWPLAYING_TEST_TOOL) || !defined(NOWPLAYING_TEST_STANDIN)
#error "NOWPLAYING_TEST_TOOL and NOWPLAYING_TEST_STANDIN must name the programs the tests run"
#endif

namespace {

SteadyClock::duration Median(std::vector<SteadyClock::duration> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

SteadyClock::duration Took(const std::function<void()>& run) {
    const SteadyTime started = SteadyClock::now();
    run();
    return SteadyClock::now() - started;
}

std::vector<std::string> StandinWith(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{Standin()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace

const std::string& Tool() {
    static const std::string path = NOWPLAYING_TEST_TOOL;
    return path;
}

const std::string& Standin() {
    static const std::string path = NOWPLAYING_TEST_STANDIN;
    return path;
}

bool StartStandin(Spawned& player, const std::vector<std::string>& arguments) {
    // Assigning kills and reaps a program `player` still runs, but only after the new one has been
    // started.
    player = Spawn(StandinWith(arguments));
    return WaitForSocket(E2ePipePath(), StandinStartBound, &player);
}

RunResult RunStandin(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    return RunProgram(StandinWith(arguments), timeout);
}

double OnceAgainstProgramStarts(const std::function<void()>& run) {
    constexpr int Starts = 5;
    std::vector<SteadyClock::duration> program;
    for (int i = 0; i < Starts; ++i)
        program.push_back(Took([] { RunStandin({"--version"}); }));
    return std::chrono::duration<double>(Took(run)).count() /
           std::chrono::duration<double>(Median(program)).count();
}

double SlowdownAgainstAProgramStart(int runs, const std::function<void()>& run) {
    std::vector<SteadyClock::duration> program;
    std::vector<SteadyClock::duration> timed;
    for (int i = 0; i < runs; ++i) {
        program.push_back(Took([] { RunStandin({"--version"}); }));
        timed.push_back(Took(run));
    }
    return std::chrono::duration<double>(Median(timed)).count() /
           std::chrono::duration<double>(Median(program)).count();
}
