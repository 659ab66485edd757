// The stand-in's command line parsed in the test's own process, as its main parses it, and what
// it refuses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/standin_failure.h"
#include "standin/program/options.h"

// The options `arguments` give, after the program's name.
inline StandinOptions ParseArguments(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"wavo-standin"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// The message of the bad usage `attempt` is refused for, or "accepted"; a refusal of another
// status fails the test.
inline std::string RefusalOf(const std::function<void()>& attempt) {
    try {
        attempt();
        return "accepted";
    } catch (const StandinFailure& refusal) {
        EXPECT_EQ(refusal.status, ExitBadUsage);
        return refusal.message;
    }
}

inline std::string RefusalOfArguments(const std::vector<std::string>& arguments) {
    return RefusalOf([&arguments] { ParseArguments(arguments); });
}
