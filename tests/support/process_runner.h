// Running a built program as a child: its standard input is /dev/null, its standard output and
// error are captured, and every wait is bounded (the child is killed when the bound passes).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/owned_fd.h"
#include "base/steady_time.h"

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

struct RunResult {
    std::string out;                      // every byte of standard output
    std::string err;                      // every byte of standard error
    int exitStatus = -1;                  // -1 unless the program exited
    int termSignal = 0;                   // the signal that ended it, 0 if none did
    bool timedOut = false;                // the bound passed and the program was killed
    std::chrono::milliseconds elapsed{0}; // from its start until it ended or was killed
};

// Runs in the child after its standard handles are set and before the program starts, to change
// them (close standard output, point it at /dev/full, ...). Only async-signal-safe calls.
using ChildSetup = std::function<void()>;

// A started program. Killed and reaped when it goes out of scope or is moved onto, if it still
// runs.
struct Spawned {
    pid_t pid = -1;
    OwnedFd out; // read ends of its standard output and error
    OwnedFd err;
    SteadyTime started{}; // just before it was started

    Spawned() = default;
    Spawned(Spawned&& other) noexcept;
    Spawned& operator=(Spawned&& other) noexcept;
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;
    ~Spawned();
};

// Starts argv[0] (a path) with the arguments argv[1..].
Spawned Spawn(const std::vector<std::string>& argv, const ChildSetup& setup = {});
// True once the program has ended (it is not reaped, so Finish still reports it).
bool HasEnded(const Spawned& spawned);
// Waits for the program to end, collecting its output; kills it when `timeout` passes.
RunResult Finish(Spawned& spawned, std::chrono::milliseconds timeout);
// Sends `signal`, then waits as Finish does.
RunResult Stop(Spawned& spawned, int signal, std::chrono::milliseconds timeout);
// Spawn and Finish. (Not "Run": that name is taken inside every gtest fixture.)
RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 5s,
                     const ChildSetup& setup = {});
