// The programs under test: the test copies of the built tool and stand-in player, which serve and
// use this build's own pipe folder.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/process_runner.h"

const std::string& Tool();
const std::string& Standin();

// Long enough for a player to make its folder and socket, short enough not to hang the suite.
inline constexpr std::chrono::seconds StandinStartBound{5};

// Starts the stand-in with `arguments` and waits until it accepts connections at the player's
// pipe; false when it did not within the bound, or ended first.
bool StartStandin(Spawned& player, const std::vector<std::string>& arguments);

// How many lines, each ended by LF, a program wrote: for its messages, one line each.
inline int LineCount(const std::string& text) {
    int lines = 0;
    for (char character : text)
        lines += character == '\n';
    return lines;
}

// Runs the stand-in to its end: for what it refuses or prints without serving.
RunResult RunStandin(const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout = 5s);

// How many times as long `run` takes at the median as the start and end of a program that asks
// nobody (the stand-in printing its version), from `runs` of each, interleaved: a loaded machine
// slows both alike, so a run held "at once" is held to this ratio and not to a time.
double SlowdownAgainstAProgramStart(int runs, const std::function<void()>& run);

// The most a run that asks the player may be slowed against a program's start: a tool's run is
// about as quick as the stand-in printing its version, and one that waited for a player's answer
// or bound takes hundreds of times as long.
inline constexpr double AtOnceSlowdown = 10.0;

// What happens once (a stop ends a process but once): that one run against the median of
// several program starts before it. One run has no median of its own to steady it against a
// loaded machine's hiccup, so it is held to a wider ratio; a stop that waited for any of the
// programs' bounds (half a second or more) still takes a hundred times a start or more.
double OnceAgainstProgramStarts(const std::function<void()>& run);
inline constexpr double AtOnceOnceSlowdown = 50.0;
