#include "support/programs.h"

#include "support/pipe_sockets.h"

#if !defined(NOWPLAYING_TEST_TOOL) || !defined(NOWPLAYING_TEST_STANDIN)
#error "NOWPLAYING_TEST_TOOL and NOWPLAYING_TEST_STANDIN must name the programs the tests run"
#endif

namespace {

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
